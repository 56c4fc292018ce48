// The camera description file is outside input: any bytes must either give sections or
// be refused, for a model with the marks that element names replace.
#include "description_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    for (const char* model : {"AB-1 (2)", "RYE C-7 (Studio)", ""}) {
        std::string error;
        const auto sections = olympus::ReadCameraDescription(document, model, &error);
        if (!sections) continue;
        for (const olympus::ItemsSection& section : *sections) {
            std::size_t total = section.name.size();
            for (const auto& [key, value] : section.keys)
                total += key.size() + value.size();
            (void)total;
        }
    }
    return 0;
}
