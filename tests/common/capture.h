// Runs code that writes a page to standard output and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <class F>
std::string captured_page(F&& run) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    run();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
