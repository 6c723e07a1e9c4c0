// Maps keyed by names that a lookup reaches with the text it has (a
// string_view or a C string) without building a string for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;
