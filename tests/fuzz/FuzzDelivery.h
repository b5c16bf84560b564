#pragma once
// A delivery made from a fuzzer's bytes: the update list, and after a NUL one
// line each ("\n") that sets a variable ("NAME=VALUE") or puts a file into the
// delivery folder (its content is its own name; a leading "-" makes it empty).
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"
#include "updatelist/UpdateListReader.h"

namespace upd::fuzz {

inline void SetUpDelivery(test::FakePlatform& platform, std::string_view list, std::string_view world) {
    platform.AddFile(UpdateListPath(platform), std::string(list));
    for (const std::wstring& line : SplitAt(Latin1(world), L'\n')) {
        const auto equals = line.find(L'=');
        if (equals != std::wstring::npos) {
            platform.SetEnv(line.substr(0, equals), line.substr(equals + 1));
        } else if (line.size() > 1 && line.front() == L'-') {
            platform.AddFile(AppDir(platform) + line.substr(1), "");
        } else if (!line.empty()) {
            platform.AddFile(AppDir(platform) + line, platform.ToAnsi(line));
        }
    }
}

}  // namespace upd::fuzz
