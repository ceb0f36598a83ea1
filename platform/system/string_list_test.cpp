// String list: order and search under both case rules, duplicates, the text forms and
// name=value lines.
#include "platform/system/string_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace ferrox {
namespace {

// Copies the strings in list order, so one EXPECT_EQ checks count, order and exact spelling
// together; object pointers are left out.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

TEST(Utf8CompareTest, CaseFoldingCoversLettersBeyondAscii) {
  // Simple folding maps one code point to one code point, so ß stays itself and only the letters
  // around it fold.
  EXPECT_EQ(Utf8CompareText("Straße", "STRAßE"), 0);
  EXPECT_EQ(Utf8CompareText("ÄRGER", "ärger"), 0);
  EXPECT_EQ(Utf8CompareText("Ωmega", "ωMEGA"), 0);
  // Ignoring case decides this: by bytes 'B' (0x42) would come before 'a' (0x61).
  EXPECT_LT(Utf8CompareText("apple", "Banana"), 0);
  EXPECT_LT(Utf8CompareText("abc", "ABCD"), 0);
  EXPECT_GT(Utf8CompareText("b", "A"), 0);
  EXPECT_NE(Utf8CompareStr("abc", "ABC"), 0);
  EXPECT_LT(Utf8CompareStr("Z", "a"), 0);
  EXPECT_TRUE(Utf8SameText("Customer", "CUSTOMER"));
  EXPECT_FALSE(Utf8SameText("Customer", "Customers"));
}

TEST(Utf8CompareTest, IllFormedBytesStayDistinctAndSortLast) {
  std::string bad1 = "a\xC3";
  std::string bad2 = "a\xFF";
  EXPECT_NE(Utf8CompareText(bad1, bad2), 0);
  EXPECT_GT(Utf8CompareText(bad1, "a\xF4\x8F\xBF\xBF"), 0);  // after U+10FFFF
  EXPECT_EQ(Utf8CompareText(bad1, bad1), 0);
  // A truncated sequence is several bytes; each of them still counts.
  EXPECT_NE(Utf8CompareStr("\xE2\x82", "\xE2\x83"), 0);
  // Both strings share the lead byte E2 and differ only in the second byte, so treating a
  // truncated sequence as a single error unit would make them equal.
  EXPECT_LT(Utf8CompareText("\xE2\x82", "\xE2\x83"), 0);
  EXPECT_FALSE(Utf8SameText("\xF0\x9F\x98", "\xF0\x9F\x99"));
}

TEST(StringListTest, UnsortedKeepsOrderAndEditsByIndex) {
  TStringList list;
  int marker = 0;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.AddObject("a", &marker), 1);
  // Inserting at 0 shifts "b" to 1 and "a" to 2, and the marker must move along with "a".
  list.Insert(0, "c");
  list.Add("b");  // duplicates are accepted in an unsorted list
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c", "b", "a", "b"}));
  EXPECT_EQ(list.Objects(2), &marker);
  EXPECT_EQ(list.IndexOfObject(&marker), 2);
  // Case is ignored by default, and of the equal strings at 1 and 3 the first is returned.
  EXPECT_EQ(list.IndexOf("B"), 1);
  list.SetStrings(1, "x");
  list.Delete(0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "a", "b"}));
  int32_t index = -1;
  EXPECT_FALSE(list.Find("zzz", index));
  EXPECT_EQ(index, 3);
  EXPECT_THROW(list.Strings(3), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(5, "q"), EStringListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringListTest, SortedAddKeepsOrderIgnoringCase) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"delta", "Alpha", "charlie", "Bravo", "echo"}) list.Add(s);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta", "echo"}));
  int32_t index = -1;
  EXPECT_TRUE(list.Find("CHARLIE", index));
  EXPECT_EQ(index, 2);
  // "beta" sorts after "Alpha" and before "Bravo" ('e' < 'r'), which gives index 1.
  EXPECT_FALSE(list.Find("beta", index));
  EXPECT_EQ(index, 1);  // where it would go
  EXPECT_FALSE(list.Find("zulu", index));
  EXPECT_EQ(index, 5);
  // A position or replacement picked by the caller could break the order, so a sorted list refuses
  // both calls.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);
}

TEST(StringListTest, CaseSensitiveSortUsesCodePointOrder) {
  TStringList list;
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  // Duplicates are ignored by default, so all four strings survive only because case sensitivity
  // was switched on before the adds.
  for (const char* s : {"b", "B", "a", "A"}) list.Add(s);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A", "B", "a", "b"}));
  EXPECT_EQ(list.IndexOf("a"), 2);
  EXPECT_EQ(list.IndexOf("c"), -1);
  list.SetCaseSensitive(false);  // sorted again under the new rule
  // "a" and "A" are now equal, so the checks ignore case and leave open which of the pair comes
  // first.
  EXPECT_EQ(Utf8CompareText(list[0], "a"), 0);
  EXPECT_EQ(Utf8CompareText(list[2], "b"), 0);
}

TEST(StringListTest, DuplicatesInSortedList) {
  struct Case {
    TDuplicates mode;
    int32_t expectedCount;
  };
  for (Case c : {Case{TDuplicates::dupIgnore, 2}, Case{TDuplicates::dupAccept, 3}}) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.mode);
    list.Add("one");
    list.Add("two");
    // Index 0 is right in both modes: dupIgnore returns the place of the existing "one", dupAccept
    // inserts "ONE" in front of it.
    int32_t at = list.Add("ONE");
    EXPECT_EQ(at, 0);
    EXPECT_EQ(list.Count(), c.expectedCount);
  }
  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(TDuplicates::dupError);
  strict.Add("one");
  EXPECT_THROW(strict.Add("One"), EStringListError);
  EXPECT_EQ(strict.Count(), 1);
}

TEST(StringListTest, SortSwitchedOnLaterAndFindGivesFirstOfEquals) {
  TStringList list;
  list.SetDuplicates(TDuplicates::dupAccept);
  for (const char* s : {"m", "z", "a", "M", "b"}) list.Add(s);
  list.SetSorted(true);
  // "m" and "M" compare equal and must keep the order in which they were added, so the sort has to
  // be stable.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "m", "M", "z"}));
  int32_t index = -1;
  // The result is 2, the place of "m", although the exact spelling "M" stands at 3: equality
  // follows the list's case rule.
  EXPECT_TRUE(list.Find("M", index));
  EXPECT_EQ(index, 2);
}

TEST(StringListTest, TextJoinsWithCrLfAndSplitsAtEveryLineBreak) {
  TStringList list;
  list.Add("first");
  list.Add("");
  list.Add("third");
  EXPECT_EQ(list.Text(), "first\r\n\r\nthird\r\n");

  TStringList back;
  back.SetText(list.Text());
  EXPECT_EQ(Items(back), Items(list));

  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // CR LF counts as one break but CR CR and LF CR LF as two: in "a\n\r\nb" the LF ends "a" and the
  // CR LF then ends an empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    back.SetText(c.text);
    EXPECT_EQ(Items(back), c.lines) << c.text;
  }
}

TEST(StringListTest, CommaTextQuotesWhatNeedsItAndReadsItBack) {
  TStringList list;
  list.Add("plain");
  list.Add("with space");
  list.Add("a,b");
  list.Add("say \"hi\"");
  list.Add("");
  // The last string is empty and is written without quotes, so the text ends in a comma that must
  // be read back as a fifth string.
  EXPECT_EQ(list.CommaText(), "plain,\"with space\",\"a,b\",\"say \"\"hi\"\"\",");
  TStringList back;
  back.SetCommaText(list.CommaText());
  EXPECT_EQ(Items(back), Items(list));

  // Spaces at the start or before a comma add no empty strings, the one between x and y splits,
  // and the final comma yields an empty string.
  back.SetCommaText(" x y ,z,");
  EXPECT_EQ(Items(back), (std::vector<std::string>{"x", "y", "z", ""}));
  // Joined plainly, one empty string would look the same as an empty list, yet the count must come
  // back as 1.
  TStringList lone;
  lone.Add("");
  back.SetCommaText(lone.CommaText());
  EXPECT_EQ(back.Count(), 1);

  TStringList semicolons;
  // Both characters are set before the text because splitting depends on them; 'b;c' stays whole
  // only as a quoted string.
  semicolons.SetDelimiter(';');
  semicolons.SetQuoteChar('\'');
  semicolons.SetDelimitedText("a;'b;c';d");
  EXPECT_EQ(Items(semicolons), (std::vector<std::string>{"a", "b;c", "d"}));
  EXPECT_EQ(semicolons.DelimitedText(), "a;'b;c';d");
}

TEST(StringListTest, NameValueLines) {
  TStringList list;
  list.SetText("Path=/tmp\nnovalue\nMode=fast=1\n");
  EXPECT_EQ(list.Names(0), "Path");
  EXPECT_EQ(list.Names(1), "");
  // Only the first '=' separates name from value, so later ones belong to the value.
  EXPECT_EQ(list.ValueFromIndex(2), "fast=1");
  EXPECT_EQ(list.Values("PATH"), "/tmp");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("mode"), 2);

  // A known name is changed in place and keeps its index, while an unknown one is appended as a
  // new line.
  list.SetValues("Path", "/var");
  EXPECT_EQ(list[0], "Path=/var");
  list.SetValues("New", "1");
  EXPECT_EQ(list[3], "New=1");
  list.SetValues("novalue", "");  // not a name: nothing to delete
  list.SetValues("Mode", "");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Path=/var", "novalue", "New=1"}));
}

}  // namespace
}  // namespace ferrox
