#include "imports/PeImports.h"

#include <cstdint>

namespace upd::test {
namespace {

constexpr std::uint16_t kPe32 = 0x10b;
constexpr std::uint16_t kPe32Plus = 0x20b;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kDelayImportDirectory = 13;

class PeFile {
public:
    explicit PeFile(const std::string& bytes) : bytes_(bytes) {}

    bool Parse() {
        if (!Read16(0) || *Read16(0) != 0x5A4D) return false;  // "MZ"
        const auto pe = Read32(0x3C);
        if (!pe || Read32(*pe) != 0x00004550u) return false;  // "PE\0\0"
        const std::uint32_t coff = *pe + 4;
        const auto sections = Read16(coff + 2);
        const auto optionalSize = Read16(coff + 16);
        optional_ = coff + 20;
        const auto magic = Read16(optional_);
        if (!sections || !optionalSize || !magic || (*magic != kPe32 && *magic != kPe32Plus)) return false;
        wide_ = *magic == kPe32Plus;
        sectionCount_ = *sections;
        sectionTable_ = optional_ + *optionalSize;
        return true;
    }

    // RVA and size of data directory `index`; nothing when absent.
    std::optional<std::uint32_t> Directory(std::uint32_t index) const {
        const std::uint32_t first = optional_ + (wide_ ? 112 : 96);
        const auto count = Read32(optional_ + (wide_ ? 108 : 92));
        if (!count || index >= *count) return std::nullopt;
        const auto rva = Read32(first + 8 * index);
        if (!rva || *rva == 0) return std::nullopt;
        return rva;
    }

    std::optional<std::uint32_t> Offset(std::uint32_t rva) const {
        for (std::uint32_t i = 0; i < sectionCount_; ++i) {
            const std::uint32_t header = sectionTable_ + 40 * i;
            const auto virtualSize = Read32(header + 8), address = Read32(header + 12),
                       rawSize = Read32(header + 16), raw = Read32(header + 20);
            if (!virtualSize || !address || !rawSize || !raw) return std::nullopt;
            const std::uint32_t extent = *virtualSize > *rawSize ? *virtualSize : *rawSize;
            if (rva >= *address && rva - *address < extent) return *raw + (rva - *address);
        }
        return std::nullopt;
    }

    std::optional<std::string> StringAt(std::uint32_t rva) const {
        const auto at = Offset(rva);
        if (!at) return std::nullopt;
        const std::size_t end = bytes_.find('\0', *at);
        if (end == std::string::npos) return std::nullopt;
        return bytes_.substr(*at, end - *at);
    }

    // The names behind a thunk array at `rva` (8-byte entries in PE32+).
    std::optional<std::vector<std::string>> Functions(std::uint32_t rva) const {
        std::vector<std::string> names;
        const auto at = Offset(rva);
        if (!at) return std::nullopt;
        for (std::uint32_t entry = *at;; entry += wide_ ? 8 : 4) {
            const auto low = Read32(entry);
            const auto high = wide_ ? Read32(entry + 4) : std::optional<std::uint32_t>(0);
            if (!low || !high) return std::nullopt;
            if (*low == 0 && *high == 0) return names;
            const bool byOrdinal = wide_ ? (*high & 0x80000000u) != 0 : (*low & 0x80000000u) != 0;
            if (byOrdinal) {
                names.push_back(std::string(1, '#').append(std::to_string(*low & 0xFFFF)));
                continue;
            }
            const auto name = StringAt(*low + 2);  // after the 2-byte hint
            if (!name) return std::nullopt;
            names.push_back(*name);
        }
    }

    std::optional<std::uint32_t> Read32(std::uint32_t at) const {
        if (static_cast<std::size_t>(at) + 4 > bytes_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

private:
    std::optional<std::uint16_t> Read16(std::uint32_t at) const {
        if (static_cast<std::size_t>(at) + 2 > bytes_.size()) return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                          (static_cast<unsigned char>(bytes_[at + 1]) << 8));
    }

    const std::string& bytes_;
    bool wide_ = false;
    std::uint32_t optional_ = 0, sectionTable_ = 0, sectionCount_ = 0;
};

// Walks a table of descriptors of `size` bytes, each naming its DLL at `nameField`
// and its function names at `thunkField` (falling back to `otherThunkField`).
bool ReadTable(const PeFile& file, std::uint32_t rva, std::uint32_t size, std::uint32_t nameField,
               std::uint32_t thunkField, std::uint32_t otherThunkField, bool delayed,
               std::vector<ImportedDll>& dlls) {
    const auto start = file.Offset(rva);
    if (!start) return false;
    for (std::uint32_t at = *start;; at += size) {
        const auto name = file.Read32(at + nameField);
        const auto thunk = file.Read32(at + thunkField);
        const auto otherThunk = file.Read32(at + otherThunkField);
        if (!name || !thunk || !otherThunk) return false;
        if (*name == 0) return true;
        ImportedDll dll;
        const auto dllName = file.StringAt(*name);
        const auto functions = file.Functions(*thunk != 0 ? *thunk : *otherThunk);
        if (!dllName || !functions) return false;
        dll.name = *dllName;
        dll.functions = *functions;
        dll.delayed = delayed;
        dlls.push_back(std::move(dll));
    }
}

}  // namespace

std::optional<std::vector<ImportedDll>> ReadImports(const std::string& bytes) {
    PeFile file(bytes);
    if (!file.Parse()) return std::nullopt;
    std::vector<ImportedDll> dlls;
    // IMAGE_IMPORT_DESCRIPTOR: OriginalFirstThunk at 0, Name at 12, FirstThunk at 16.
    if (const auto imports = file.Directory(kImportDirectory))
        if (!ReadTable(file, *imports, 20, 12, 0, 16, false, dlls)) return std::nullopt;
    // The delay-load descriptor: DllNameRVA at 4, ImportNameTableRVA at 16.
    if (const auto delayed = file.Directory(kDelayImportDirectory))
        if (!ReadTable(file, *delayed, 32, 4, 16, 16, true, dlls)) return std::nullopt;
    return dlls;
}

}  // namespace upd::test
