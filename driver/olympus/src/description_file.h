// The camera description file: an XML document beside the driver's ini file that says,
// per camera model, which values each setting offers. The part that fits the connected
// camera is copied into "<parameter>_items" sections of the ini file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olympus {

// Largest description file read; anything bigger is refused unread.
inline constexpr std::size_t kMaxDescriptionBytes = 4u << 20;

struct ItemsSection {
    std::string name; // parameter name + "_items"
    std::vector<std::pair<std::string, std::string>> keys;
};

// The model name as it appears in element names: "#", "(", ")", ",", "/", "\" and the
// blank (no element name can hold one) are "_".
std::string ElementModelName(const std::string& model);

// The sections the document gives the model: the UnknownCamera defaults met before the
// model's element, then the model's own parameters, each replacing a default section of
// the same name whole. nullopt (with the reason) for a document that is not
// well-formed, has a document type declaration, has no CameraParams, or has neither
// defaults nor an element for the model.
std::optional<std::vector<ItemsSection>>
ReadCameraDescription(std::string_view document, const std::string& model, std::string* error);

// Reads xmlPath (a regular file up to kMaxDescriptionBytes) and writes its sections for
// the model into iniPath. On any failure nothing is written and false is returned.
bool ImportCameraDescription(const std::string& iniPath, const std::string& xmlPath,
                             const std::string& model, std::string* error);

// The description file of an ini path: its last three characters replaced by "xml".
std::string DescriptionPathFor(const std::string& iniPath);

} // namespace olympus
