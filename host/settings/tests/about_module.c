/* A module that only carries a version block, for the About box tests. */
int about_module_marker(void) {
    return 1;
}
