// The interface language is chosen once per process. A test that needs another language runs its
// own case again in a child process that reads the language from a settings file of its own:
//
//   if (!testutil::InLanguageChild()) {
//       EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
//       return;
//   }
//   ... expectations in German ...
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/testutil.h"

namespace testutil {

inline bool InLanguageChild() { return GetEnvironmentVariableW(L"TAV_LANGUAGE_CHILD", nullptr, 0) != 0; }

// Runs the current test case in a child whose interface language is code (such as L"de"); true when
// it ran and passed. The child's output goes to the test log when it fails.
inline bool RunCurrentTestInLanguage(const wchar_t* code) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    wchar_t exe[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring base = exe;
    base = base.substr(base.find_last_of(L"\\/") + 1);
    base = base.substr(0, base.rfind(L'.'));
    // The language lookup reads %APPDATA%\TCPlugin-<program>.ini when nothing lies beside the program.
    TempDir dir(L"lng");
    std::string section(base.begin(), base.end());
    std::string language;
    for (const wchar_t* c = code; *c; ++c) language += static_cast<char>(*c);
    dir.Write(L"TCPlugin-" + base + L".ini", "[" + section + "]\r\nLanguage=" + language + "\r\n");
    EnvScope appData(L"APPDATA", dir.path().c_str());
    EnvScope child(L"TAV_LANGUAGE_CHILD", L"1");
    DWORD exitCode = 1;
    const std::string out = RunProgram(L"\"" + std::wstring(exe) + L"\" --gtest_filter=" +
                                           std::wstring(name.begin(), name.end()),
                                       &exitCode);
    const bool passed = exitCode == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos;
    if (!passed) ADD_FAILURE() << out;
    return passed;
}

} // namespace testutil
