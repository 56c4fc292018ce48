/* A version block with strings but no translation table: its versions cannot be found. */
__attribute__((section(".capdeck_version"), used,
               aligned(1))) static const char untranslated_block[] = "CDVERSION1\0"
                                                                     "FileVersion=9.9.9.9\0"
                                                                     "ProductVersion=9.9.9.9\0";
