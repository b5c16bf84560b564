#pragma once
// A delivery folder made for one test and removed after it: the update
// list's bytes, files of given sizes, folders. It lies one level below a
// folder of its own, so that a name with ".." can reach a real file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CheckDelivery.h"
#include "platform/Platform.h"

namespace upd::lstcheck::test {

inline constexpr std::int64_t kFolder = -1;  // a size that makes a folder instead of a file

struct DeliveryFile {
    std::string name;  // relative to the delivery, "/" between names; may begin with "../"
    std::int64_t size;
};

class Delivery {
public:
    Delivery();
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void WriteList(const std::string& bytes, const std::string& listName = "Update.LST");
    // Files are written sparse, so that a large size costs no disk.
    void Add(const DeliveryFile& file);
    void Add(const std::vector<DeliveryFile>& files);

    std::filesystem::path Path() const { return folder_; }
    std::wstring Folder() const;

    // Checks with only the given variables as the target's environment.
    CheckOutcome Check(const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                       const std::wstring& listName = L"Update.LST") const;

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
};

// The machine's own platform, made once.
Platform& System();

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};
RunResult RunChecker(const std::vector<std::wstring>& arguments);

}  // namespace upd::lstcheck::test
