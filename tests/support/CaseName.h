#pragma once

#include <gtest/gtest.h>
#include <string>

namespace kuz::test {

// A table row's name, as ctest shows it and reruns it by.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

} // namespace kuz::test
