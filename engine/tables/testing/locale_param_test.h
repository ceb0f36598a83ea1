// A test fixture run under the locale its parameter names ("ru_RU.UTF-8"), with the user's
// locale put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/locale/use_locale.h"
#include "platform/system/user_locale.h"

namespace ferrox::testing {

class LocaleParamTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    FSaved = UserLocaleName();
    UseLocale(GetParam());
  }
  void TearDown() override { UseLocale(FSaved); }

private:
  std::string FSaved;
};

}  // namespace ferrox::testing
