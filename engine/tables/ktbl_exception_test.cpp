// Tests of the engine exception: the message shape with the component's name and the code
// in five digits, and the catalog rows of every code the system raises.

#include "engine/tables/ktbl_exception.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

// Checks the text an engine exception ends up with and the catalog behind it. Named and unnamed
// components show when a prefix appears, codes without a row show the fallback, and a list of
// codes with their texts pins the catalog. The class exists to give a component its name on
// construction.
class TNamed : public TComponent {
public:
  explicit TNamed(const std::string& name) : TComponent(nullptr) { SetName(name); }
};

TEST(KTblException, ComponentNameArgumentsAndFiveDigitCode) {
  TNamed session("Sess1");
  const KTblException e(kwErrDuplicateSessionName, &session, {"Main"});
  EXPECT_STREQ(e.what(), "Sess1: Duplicate session name 'Main' - Native error: 01075");
  EXPECT_EQ(e.NativeError(), 1075);
  EXPECT_NE(e.MessageNumber(), 0);
}

// A null component and one with an empty name must read the same: no name and no stray colon
// before the message.
TEST(KTblException, NoComponentOrAnUnnamedOneAddsNoPrefix) {
  EXPECT_STREQ(KTblException(kwErrEngineNotInitialized, nullptr).what(),
               "KorvTable Engine is not initialized - Native error: 01077");
  TNamed unnamed("");
  EXPECT_STREQ(KTblException(kwErrSessionNameMissing, &unnamed).what(),
               "Session name missing - Native error: 01076");
}

TEST(KTblException, CodesOutsideTheCatalogReadUnknownError) {
  struct TCase {
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {42, "Unknown error - Native error: 00042"},      // a query-processor code
      {2000, "Unknown error - Native error: 02000"},
      {123456, "Unknown error - Native error: 123456"},  // wider than five digits
  };
  for (const TCase& c : cases) {
    const KTblException e(c.Code, nullptr);
    EXPECT_STREQ(e.what(), c.Message);
    // Number 0 marks the fallback, while NativeError still returns the code as it was raised.
    EXPECT_EQ(e.MessageNumber(), 0);
    EXPECT_EQ(e.NativeError(), c.Code);
  }
}

// The codes are written as plain numbers, not as the enumerators, so renumbering an enumerator or
// shifting a message makes this test fail.
TEST(KTblException, EveryRaisedCodeHasItsCatalogText) {
  struct TCase {
    int32_t Code;
    const char* Text;
  };
  const TCase cases[] = {
      {1067, "Cannot add index. Field '%s' not found"},
      {1072, "Invalid session name '%s'"},
      {1073, "Cannot perform this operation on an active session"},
      {1074, "Cannot modify SessionName while AutoSessionName is enabled"},
      {1075, "Duplicate session name '%s'"},
      {1076, "Session name missing"},
      {1077, "KorvTable Engine is not initialized"},
      {1078, "Cannot enable AutoSessionName property with more than one session on a form or "
             "data-module"},
      {1079, "Cannot add a session to the form or data-module while session '%s' has "
             "AutoSessionName enabled"},
      {1080, "Cannot perform this operation on an open database"},
      {1081, "Database name missing"},
      {1082, "Duplicate database name '%s'"},
      {1085, "Dataset not in edit or insert mode"},
      {1089, "Internal engine error. Cannot create visible records list"},
  };
  for (const TCase& c : cases) {
    // Adds the code to a failure's output, since the compared texts alone would not tell which row
    // was looked up.
    SCOPED_TRACE(c.Code);
    // The raw catalog text is compared, so %s is still in place; the check after the loop covers
    // its substitution.
    EXPECT_EQ(KTblMessageText(KTblMessageNumber(c.Code)), c.Text);
  }
  EXPECT_STREQ(KTblException(1067, nullptr, {"Price"}).what(),
               "Cannot add index. Field 'Price' not found - Native error: 01067");
}

}  // namespace
}  // namespace ferrox
