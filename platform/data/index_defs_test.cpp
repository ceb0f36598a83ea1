// Index definitions: the stored option bits, field lists, look-up by name ignoring case,
// and choosing an index for a search on fields.
#include "platform/data/index_defs.h"

#include <gtest/gtest.h>

#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

TEST(IndexOptionsTest, BitsAreTheStoredOnes) {
  EXPECT_EQ(ixPrimary, 0x01);
  EXPECT_EQ(ixUnique, 0x02);
  EXPECT_EQ(ixDescending, 0x04);
  EXPECT_EQ(ixCaseInsensitive, 0x08);
  EXPECT_EQ(ixExpression, 0x10);
  EXPECT_EQ(ixNonMaintained, 0x20);
}

TEST(SplitFieldNamesTest, SeparatorsAndBlanks) {
  const struct {
    const char* Text;
    std::vector<std::string> Names;
  } cases[] = {
      {"", {}},
      {"Name", {"Name"}},
      {"Name;Age", {"Name", "Age"}},
      {" A ;; B,C", {"A", "B", "C"}},
      {";A,", {"A"}},
      {"First Name; Last Name", {"First Name", "Last Name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFieldNames(c.Text), c.Names) << c.Text;
}

// The indexes of a table with a record id ID, a string column Name and an integer Age.
class IndexDefsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDefs.Add("@ID", "ID", ixUnique);
    FDefs.Add("@@Name", "Name", ixCaseInsensitive).CaseInsFields = "Name";
    FDefs.Add("@Name", "Name", 0);
    FDefs.Add("ByNameAge", "Name;Age", 0).DescFields = "Age";
    FDefs.Add("@Age", "Age", 0);
  }

  int Find(const char* fields, const char* descFields, bool caseSensitive) const {
    return FDefs.FindIndexForFields(fields, descFields, caseSensitive, [](const std::string& n) {
      return SameText(n, "Name");
    });
  }

  TIndexDefs FDefs;
};

TEST_F(IndexDefsTest, AddAndFindByNameIgnoringCase) {
  ASSERT_EQ(FDefs.Count(), 5);
  EXPECT_EQ(FDefs[3].Fields, "Name;Age");
  EXPECT_EQ(FDefs[3].DescFields, "Age");
  EXPECT_TRUE(FDefs[1].HasOption(ixCaseInsensitive));
  EXPECT_FALSE(FDefs[1].HasOption(ixUnique));
  EXPECT_EQ(FDefs.IndexOf("bynameage"), 3);
  EXPECT_EQ(FDefs.IndexOf("@@NAME"), 1);
  EXPECT_EQ(FDefs.IndexOf("@NAME"), 2);
  EXPECT_EQ(FDefs.IndexOf("ByName"), -1);
  ASSERT_NE(FDefs.Find("@age"), nullptr);
  EXPECT_EQ(FDefs.Find("@age")->Fields, "Age");
  EXPECT_EQ(FDefs.Find("nothing"), nullptr);
  EXPECT_THROW(FDefs.Items(5), Exception);
  FDefs.Clear();
  EXPECT_EQ(FDefs.Count(), 0);
}

TEST_F(IndexDefsTest, FindIndexForFields) {
  const struct {
    const char* Fields;
    const char* DescFields;
    bool CaseSensitive;
    int Expected;
  } cases[] = {
      {"name", "*", true, 2},       // the case-insensitive index does not serve
      {"NAME", "*", false, 1},      // only the case-insensitive one does
      {"Name;Age", "*", true, 3},
      {"Name,Age", "", true, -1},   // "" asks for no descending fields
      {"Name;Age", "Age", true, 3},
      {"Name;Age", "Age", false, 3},  // Age is no string: the case rule does not apply
      {"Age", "", true, 4},
      {"Age", "", false, 4},
      {"ID", "*", true, 0},
      {"ID;Name", "*", true, -1},   // no index has that many fields
      {"", "*", true, -1},
      {"Missing", "*", true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.Fields, c.DescFields, c.CaseSensitive), c.Expected)
        << c.Fields << " / " << c.DescFields << " / " << c.CaseSensitive;
  }
}

TEST_F(IndexDefsTest, GetIndexForFields) {
  ASSERT_NE(FDefs.GetIndexForFields("name", true), nullptr);
  EXPECT_EQ(FDefs.GetIndexForFields("name", true)->Name, "@@Name");
  EXPECT_EQ(FDefs.GetIndexForFields("Name", false)->Name, "@Name");
  EXPECT_EQ(FDefs.GetIndexForFields("Name;AGE", false)->Name, "ByNameAge");
  EXPECT_EQ(FDefs.GetIndexForFields("Age", true), nullptr);
  EXPECT_EQ(FDefs.GetIndexForFields("", false), nullptr);
}

}  // namespace
}  // namespace ferrox
