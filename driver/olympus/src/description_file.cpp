/*
 * Turns the camera description XML into ini sections, using libxml2 under fixed limits. Parse
 * reads the bytes with a fresh parser context whose document-type callback stops the parse, and it
 * reports a reason for each refusal. ElementName and Attribute see only unprefixed elements and
 * attributes without a namespace. ReadCameraDescription finds the CameraParams root and picks the
 * defaults and the model's element, which Apply merges into sections. ImportCameraDescription adds
 * reading the file from disk before that and writing each section to the ini after. libxml2's
 * global setup runs once, before the first parse.
 */
#include "description_file.h"

#include "platform/profile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace olympus {
namespace {

void InitParser() {
    static std::once_flag once;
    // call_once runs the global setup exactly once, even when threads parse at the same time.
    std::call_once(once, [] { xmlInitParser(); });
}

// A document type declaration would bring entities (expansion bombs, outside files);
// the description file never needs one, so the parse stops where one starts.
void RefuseDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    // The context points to itself as a marker; Parse tests for that afterwards to tell a refused
    // declaration from other errors.
    parser->_private = parser;
    xmlStopParser(parser);
}

struct ContextDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct DocumentDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

Document Parse(std::string_view bytes, std::string* error) {
    InitParser();
    // 4u << 20 is 4194304 bytes; the check also keeps the size inside the int passed to
    // xmlCtxtReadMemory.
    if (bytes.size() > kMaxDescriptionBytes) {
        *error = "file larger than " + std::to_string(kMaxDescriptionBytes) + " bytes";
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, ContextDeleter> parser(xmlNewParserCtxt());
    if (!parser) {
        *error = "out of memory";
        return nullptr;
    }
    // libxml2 calls this SAX handler when it meets a DOCTYPE.
    parser->sax->internalSubset = RefuseDocumentType;
    // NONET forbids network fetches; NOERROR and NOWARNING keep libxml2 from printing, and the
    // last error is read from the context instead.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Document doc(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()),
                                   "lmdhost.xml", nullptr, options));
    const bool refused = parser->_private == parser.get();
    // A document is returned only when it parsed, is well-formed, was not stopped by the callback
    // and carries no internal or external subset.
    if (doc && parser->wellFormed && !refused && !doc->intSubset && !doc->extSubset) return doc;
    if (refused) {
        *error = "document type declarations are not allowed";
    } else if (const xmlError* e = xmlCtxtGetLastError(parser.get()); e && e->message) {
        *error = "line " + std::to_string(e->line) + ": " + e->message;
        // Trailing newlines and blanks are trimmed so that the reason fits on one line.
        while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
    } else {
        *error = "not a well-formed XML document";
    }
    // Each failing path has set *error before this null return.
    return nullptr;
}

// Element names are exact; a prefixed element has another name.
const char* ElementName(const xmlNode* node) {
    // Text, comments and any prefixed element give nullptr, so callers skip them.
    if (node->type != XML_ELEMENT_NODE || (node->ns && node->ns->prefix)) return nullptr;
    return reinterpret_cast<const char*>(node->name);
}

bool Attribute(const xmlNode* node, const char* name, std::string* text) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        // The first attribute of that name without a namespace is read; namespaced ones are passed
        // over.
        if (a->ns || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
        text->clear();
        // The value joins the attribute's text and CDATA children, so a present but empty
        // attribute gives true with "".
        for (const xmlNode* c = a->children; c; c = c->next)
            if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
                *text += reinterpret_cast<const char*>(c->content);
        return true;
    }
    return false;
}

// The lines of one parameter element; a later line of the same name wins.
ItemsSection ReadParameter(const xmlNode* parameter, const char* name) {
    // A parameter element named ISO becomes the section "ISO_items".
    ItemsSection section{std::string(name) + "_items", {}};
    for (const xmlNode* line = parameter->children; line; line = line->next) {
        const char* lineName = ElementName(line);
        std::string key, value;
        // Children that are not "line" elements, or that lack a name or a value, are skipped.
        if (lineName == nullptr || std::strcmp(lineName, "line") != 0 ||
            !Attribute(line, "name", &key) || !Attribute(line, "value", &value))
            continue;
        // The first position of a key is kept while its value is the last one: lines a=1, b=2, a=3
        // give a=3, b=2.
        auto found = std::find_if(section.keys.begin(), section.keys.end(),
                                  [&](const auto& k) { return k.first == key; });
        if (found != section.keys.end())
            found->second = value;
        else
            section.keys.emplace_back(std::move(key), std::move(value));
    }
    return section;
}

// Applies a camera element: each of its parameter elements replaces its section.
void Apply(const xmlNode* camera, std::vector<ItemsSection>* sections) {
    for (const xmlNode* p = camera->children; p; p = p->next) {
        const char* name = ElementName(p);
        // Every unprefixed child counts as a parameter, whatever its name.
        if (name == nullptr) continue;
        ItemsSection section = ReadParameter(p, name);
        auto found = std::find_if(sections->begin(), sections->end(),
                                  [&](const ItemsSection& s) { return s.name == section.name; });
        // Replaced whole: a model's parameter with fewer lines drops the default's extra lines.
        if (found != sections->end())
            *found = std::move(section);
        else
            sections->push_back(std::move(section));
    }
}

bool ReadRegularFile(const std::string& path, std::string* bytes, std::string* error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat then refuses anything that is
    // not a regular file. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        *error = "not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > kMaxDescriptionBytes) {
        *error = "file larger than " + std::to_string(kMaxDescriptionBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        bytes->assign(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Reads repeat on EINTR and stop at end of file or an error; the buffer is cut to what was
        // read, so a file that shrank meanwhile gives its shorter content.
        bytes->resize(done);
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string ElementModelName(const std::string& model) {
    std::string name = model;
    for (char& c : name)
        if (c != '\0' && std::strchr(" #(),/\\", c) != nullptr) c = '_';
    return name;
}

std::optional<std::vector<ItemsSection>>
ReadCameraDescription(std::string_view document, const std::string& model, std::string* error) {
    const Document doc = Parse(document, error);
    if (!doc) return std::nullopt;
    const xmlNode* root = nullptr;
    // Only top-level nodes are searched; the first unprefixed CameraParams wins.
    for (const xmlNode* n = doc->children; n && !root; n = n->next) {
        const char* name = ElementName(n);
        if (name != nullptr && std::strcmp(name, "CameraParams") == 0) root = n;
    }
    if (root == nullptr) {
        *error = "no CameraParams element";
        return std::nullopt;
    }
    const std::string wanted = ElementModelName(model);
    const xmlNode* defaults = nullptr;
    const xmlNode* camera = nullptr;
    for (const xmlNode* n = root->children; n && !camera; n = n->next) {
        const char* name = ElementName(n);
        if (name == nullptr) continue;
        // Matching is by substring, and the loop stops at the first match: "A_1" also matches an
        // element named "A_10" met earlier. An empty model matches nothing, so only UnknownCamera
        // can apply.
        if (!wanted.empty() && std::string_view(name).find(wanted) != std::string_view::npos)
            camera = n;
        else if (!defaults && std::strcmp(name, "UnknownCamera") == 0)
            defaults = n;
    }
    if (!defaults && !camera) {
        *error = "no element for '" + wanted + "' and no UnknownCamera";
        return std::nullopt;
    }
    std::vector<ItemsSection> sections;
    // Defaults go first so the model's sections overwrite them.
    if (defaults) Apply(defaults, &sections);
    if (camera) Apply(camera, &sections);
    return sections;
}

bool ImportCameraDescription(const std::string& iniPath, const std::string& xmlPath,
                             const std::string& model, std::string* error) {
    std::string bytes;
    if (!ReadRegularFile(xmlPath, &bytes, error)) return false;
    const auto sections = ReadCameraDescription(bytes, model, error);
    if (!sections) return false;
    bool written = true;
    for (const ItemsSection& section : *sections)
        written =
            platform::WriteProfileSection(iniPath, section.name, section.keys, true) && written;
    if (!written) *error = "the ini file could not be written";
    return written;
}

std::string DescriptionPathFor(const std::string& iniPath) {
    // Only the length is checked: "lmdhost.ini" gives "lmdhost.xml", and a path shorter than three
    // characters gives "xml".
    if (iniPath.size() < 3) return "xml";
    return iniPath.substr(0, iniPath.size() - 3) + "xml";
}

} // namespace olympus
