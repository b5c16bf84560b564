#include "CheckingPlatform.h"

#include "platform/Text.h"

namespace upd::lstcheck {

void AssumedEnvironment::Set(const std::wstring& name, const std::wstring& value) {
    values_[UpperCase(name)] = value;
}

std::wstring AssumedEnvironment::Value(const std::wstring& name) const {
    const auto given = values_.find(UpperCase(name));
    if (given != values_.end()) return given->second;
    return useOwn_ ? system_.EnvValue(name) : std::wstring();
}

}  // namespace upd::lstcheck
