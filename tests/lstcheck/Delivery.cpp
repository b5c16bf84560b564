#include "Delivery.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "DeliveryFolder.h"
#include "Lstcheck.h"
#include "SystemPlatform.h"

namespace fs = std::filesystem;

namespace upd::lstcheck::test {

Delivery::Delivery() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() /
            ("lstcheck-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    folder_ = root_ / "Lieferung";
    fs::create_directories(folder_);
}

Delivery::~Delivery() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void Delivery::WriteList(const std::string& bytes, const std::string& listName) {
    std::ofstream(folder_ / listName, std::ios::binary) << bytes;
}

void Delivery::Add(const DeliveryFile& file) {
    const fs::path path = (folder_ / fs::path(file.name)).lexically_normal();
    if (file.size == kFolder) {
        fs::create_directories(path);
        return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, static_cast<std::uintmax_t>(file.size));
}

void Delivery::Add(const std::vector<DeliveryFile>& files) {
    for (const auto& file : files) Add(file);
}

std::wstring Delivery::Folder() const { return WidePath(folder_); }

CheckOutcome Delivery::Check(const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                             const std::wstring& listName) const {
    CheckOptions options;
    options.folder = Folder();
    options.listName = listName;
    options.ownEnvironment = false;
    options.environment = environment;
    return CheckDelivery(System(), options);
}

Platform& System() {
    static const auto platform = MakeSystemPlatform();
    return *platform;
}

RunResult RunChecker(const std::vector<std::wstring>& arguments) {
    std::ostringstream out, err;
    const int code = RunLstcheck(arguments, System(), out, err);
    return {code, out.str(), err.str()};
}

}  // namespace upd::lstcheck::test
