// Tests of the condition language on a small stored table: the grammar and keyword
// matching without word boundaries, every message with the rest of the text, the set
// evaluation (NULL smallest, prefixes, case), LIKE over ANSI and wide text, deep nesting
// refused cleanly, index answers equal to scans, and MatchRecord agreeing with Parse.
#include "engine/dataset/search_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_indexes.h"
#include "engine/tables/records_array.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Many tests pair an expression with the record positions it must accept, and Accepted runs both
// evaluators on it, so one expected list covers Parse and MatchRecord. Others compare error texts,
// or hold the code against a second source: LIKE against a literal recursion, comparisons against
// the index order, index answers against scans. The rows of kPeople are appended in order to a new
// table, so a row's place in the array is its physical record number, and moving or adding a row
// changes the expected lists. The random tests use fixed seeds, so a failure repeats.
struct TPerson {
  const char* Name;  // nullptr: NULL
  int Age;           // -1: NULL
  bool Flag;
  double Price;
  const char* Wide;
};

// The rows differ in ways the tests rely on: 1 and 4 differ in the case of Name, 6 stores a real
// star, and 3, 4 and 5 hold NULL in Age, Wide and Name respectively.
const TPerson kPeople[] = {
    {"Ab", 30, true, 1.5, "Ärger"},   {"Abc", 40, false, 2.0, "ärgern"},
    {"Ac", 20, true, 1.5, "Bär"},     {"Axcde", -1, false, 0.0, "xÄy"},
    {"abc", 31, true, 3.25, nullptr}, {nullptr, 10, false, 1.0, "Ab"},
    {"Ab*", 29, true, 1.5, "z"},
};

class SearchParserTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved first, so that TearDown can restore the decimal separator after a test that changes
    // it.
    FSettings = FormatSettings();
    FTable = std::make_unique<TKorvTable>(nullptr);
    FTable->SetDatabaseFileName(FFolder.File("test.kvd"));
    FTable->SetTableName("People");
    FTable->FieldDefs().Add("Name", ftString, 20);
    FTable->FieldDefs().Add("Age", ftInteger);
    FTable->FieldDefs().Add("Flag", ftBoolean);
    FTable->FieldDefs().Add("Price", ftFloat);
    FTable->FieldDefs().Add("Wide", ftWideString, 20);
    // The name begins with "not" on purpose; KeywordsHaveNoWordBoundaries depends on it.
    FTable->FieldDefs().Add("notes", ftInteger);
    FTable->FieldDefs().Add("Id", ftAutoInc);
    FTable->CreateTable();
    FTable->Open();
    for (const TPerson& person : kPeople) {
      FTable->Append();
      // A field that is not assigned stays NULL in the posted record, which is how the nullptr and
      // -1 entries reach the table.
      if (person.Name != nullptr) FTable->FieldByName("Name").SetAsString(person.Name);
      if (person.Age >= 0) FTable->FieldByName("Age").SetAsInteger(person.Age);
      FTable->FieldByName("Flag").SetAsBoolean(person.Flag);
      FTable->FieldByName("Price").SetAsFloat(person.Price);
      if (person.Wide != nullptr) FTable->FieldByName("Wide").SetAsString(person.Wide);
      FTable->FieldByName("notes").SetAsInteger(7);
      FTable->Post();
    }
    // Done after Open, because the parser needs an open engine object for column lookup and
    // evaluation.
    FParser.SetTable(FTable->DataManager());
  }
  void TearDown() override { SetFormatSettings(FSettings); }

  // The physical numbers (kPeople's positions) that Parse accepts; MatchRecord must give
  // every record the same answer.
  std::vector<int> Accepted(const std::string& text, TFilterOptions options = 0) {
    FParser.SetOptions(options);
    FParser.SetExpression(text);
    // Copied, since Parse returns a reference into the parser's own stack of mark sets.
    const TBitsArray marks = FParser.Parse();
    std::vector<int> accepted;
    TKorvDataManager& table = *FTable->DataManager();
    for (int32_t recNo = 0; recNo < table.RecordCount(); ++recNo) {
      EXPECT_EQ(marks[size_t(recNo)] != 0, FParser.MatchRecord(table.GetRecordPtr(recNo)))
          << text << " record " << recNo;
      if (marks[size_t(recNo)] != 0) accepted.push_back(recNo);
    }
    return accepted;
  }

  // Gives the raised message, or "(no exception)" when the text parses, so a test can state either
  // outcome as a string. Nothing is evaluated here.
  std::string ErrorOf(const std::string& text, TFilterOptions options = 0) {
    FParser.SetOptions(options);
    return MessageOf([&] { FParser.SetExpression(text); });
  }

  // Members are destroyed in reverse order, so the table goes before the folder that holds its
  // file and before the engine.
  TKorvEngine FEngine;
  TTempFolder FFolder;
  TFormatSettings FSettings;
  std::unique_ptr<TKorvTable> FTable;
  TSearchParser FParser;
};

using Records = std::vector<int>;

TEST_F(SearchParserTest, StringConstantsArePrefixesUnlessPartialCompareIsOff) {
  // 'Ab' is a prefix of "Ab", "Abc" and "Ab*"; "abc" in row 4 stays out because of its case, and
  // joins in the case-insensitive check below.
  EXPECT_EQ(Accepted("[Name] = 'Ab'"), (Records{0, 1, 6}));
  EXPECT_EQ(Accepted("[Name] = 'Ab'", foNoPartialCompare), (Records{0}));
  // With prefixes off the star is kept as an ordinary character, so it finds the stored "Ab*"
  // alone.
  EXPECT_EQ(Accepted("[Name] = 'Ab*'", foNoPartialCompare), (Records{6}));
  // With prefixes the trailing star is dropped.
  EXPECT_EQ(Accepted("[Name] = 'Ab*'"), (Records{0, 1, 6}));
  EXPECT_EQ(Accepted("Name = 'ab'", foCaseInsensitive), (Records{0, 1, 4, 6}));
  // A shorter stored value never equals a longer constant.
  EXPECT_EQ(Accepted("Name = 'Abcd'"), (Records{}));
  // No row holds these values; the point is that both ways of putting a quote into a constant
  // parse without an error.
  EXPECT_EQ(Accepted("Name = \"it's\" or Name = 'a''b'"), (Records{}));
}

TEST_F(SearchParserTest, EmptyStringsAndNullConditionsSelectNull) {
  EXPECT_EQ(Accepted("Name = ''"), (Records{5}));
  // Here the parser leaves the operator as it is, and the same answer comes from
  // PrepareValueBuffer, which takes an empty text as NULL.
  EXPECT_EQ(Accepted("Name = ''", foNoPartialCompare), (Records{5}));
  EXPECT_EQ(Accepted("Name <> ''"), (Records{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(Accepted("Age is null"), (Records{3}));
  // Blanks inside a keyword are skipped on both sides, so the words may be run together.
  EXPECT_EQ(Accepted("Age isnull"), (Records{3}));
  EXPECT_EQ(Accepted("Age is not null"), (Records{0, 1, 2, 4, 5, 6}));
}

TEST_F(SearchParserTest, NullIsTheSmallestValueAndNotIsTheExactComplement) {
  EXPECT_EQ(Accepted("Age > 30"), (Records{1, 4}));
  // Row 3 has a NULL Age and appears here: the negation flips marks and knows no third truth
  // value.
  EXPECT_EQ(Accepted("not (Age > 30)"), (Records{0, 2, 3, 5, 6}));
  // Row 3 is accepted again, because NULL sorts below 30; by the same rule it is missing from the
  // results of > and >=.
  EXPECT_EQ(Accepted("Age < 30"), (Records{2, 3, 5, 6}));
  EXPECT_EQ(Accepted("Age <= 30"), (Records{0, 2, 3, 5, 6}));
  EXPECT_EQ(Accepted("Age >= 31"), (Records{1, 4}));
  EXPECT_EQ(Accepted("Age <> 30"), (Records{1, 2, 3, 4, 5, 6}));
}

TEST_F(SearchParserTest, ConstantsOfEveryKindAndPrecedence) {
  EXPECT_EQ(Accepted("Flag = True"), (Records{0, 2, 4, 6}));
  EXPECT_EQ(Accepted("Flag = FALSE"), (Records{1, 3, 5}));
  EXPECT_EQ(Accepted("Price = 1.5"), (Records{0, 2, 6}));
  // A leading plus belongs to the number. Of the stored prices 1.5 and 2.0 lie between the bounds,
  // while 0.0, 1.0 and 3.25 fall outside.
  EXPECT_EQ(Accepted("Price > +1.25 and Price < 3"), (Records{0, 1, 2, 6}));
  EXPECT_EQ(Accepted("Id = 3"), (Records{2}));
  // and binds closer than or.
  EXPECT_EQ(Accepted("Age = 20 or Age = 40 and Flag = true"), (Records{2}));
  // The brackets change the result: without them row 2 would be accepted for its Age of 20 alone,
  // whatever its Flag.
  EXPECT_EQ(Accepted("(Age = 20 or Age = 40) and Flag = false"), (Records{1}));
  // Each "not" covers just the condition after it. Flag is false in rows 1, 3 and 5, and row 3
  // then drops out for its NULL Age.
  EXPECT_EQ(Accepted("not Flag = true and not Age is null"), (Records{1, 5}));
  // The comparison is case-sensitive for wide text too, so 'är' finds "ärgern" but not "Ärger".
  EXPECT_EQ(Accepted("Wide = 'Ab' or Wide = 'är'"), (Records{1, 5}));
}

TEST_F(SearchParserTest, LikeMatchesAnsiAndWideValues) {
  // "Abc" matches because a final "%" accepts an empty rest; "Ac" fails, since "_" must take one
  // character and leaves no c.
  EXPECT_EQ(Accepted("Name like 'A_c%'"), (Records{1, 3}));
  EXPECT_EQ(Accepted("Name like 'A_c%'", foCaseInsensitive), (Records{1, 3, 4}));
  // Row 5 is missing although its Name is NULL, so unlike a leading "not", the "not like" operator
  // does not accept NULL.
  EXPECT_EQ(Accepted("Name not like 'A%'"), (Records{4}));
  EXPECT_EQ(Accepted("Wide like '%r%'"), (Records{0, 1, 2}));
  // Ignoring case has to reach beyond ASCII here: "Ärger" and "ärgern" both match.
  EXPECT_EQ(Accepted("Wide like 'ä%'", foCaseInsensitive), (Records{0, 1}));
  EXPECT_EQ(Accepted("Wide like '_Ä_'"), (Records{3}));
}

TEST_F(SearchParserTest, LikePatternRules) {
  struct TCase {
    const char* Text;
    const char* Pattern;
    bool Expected;
  };
  // The pairs with "%%" fix an edge: "%" matches an empty rest just when it is the whole remaining
  // pattern, so "a" is like "a%" but not like "a%%". The long row of a's makes a matcher that
  // retries each "%" at every position try a huge number of splits before it can answer false.
  const TCase cases[] = {
      {"", "", true},        {"", "%", true},        {"", "%%", false},   {"a", "a%", true},
      {"a", "a%%", false},   {"ab", "%b", true},     {"ab", "%a", false}, {"abc", "a_c", true},
      {"ac", "a_c", false},  {"abcab", "%ab", true}, {"abc", "", false},  {"abc", "%_%c", true},
      {"aXc", "a_c_", false}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%a%a%a%a%c", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LikeMatchAnsi(c.Text, c.Pattern, false), c.Expected) << c.Text << " " << c.Pattern;
    // Widening char by char is correct because the texts and patterns in the table are plain
    // ASCII.
    EXPECT_EQ(LikeMatchWide(std::u16string(c.Text, c.Text + strlen(c.Text)),
                            std::u16string(c.Pattern, c.Pattern + strlen(c.Pattern)), false),
              c.Expected)
        << c.Text << " " << c.Pattern;
  }
  EXPECT_TRUE(LikeMatchAnsi("ABC", "a%", true));
  EXPECT_FALSE(LikeMatchAnsi("ABC", "a%", false));
}

// LIKE by its rules, step by step: a remaining pattern of exactly "%" matches; an
// exhausted text matches only an exhausted pattern; "%" tries the rest at every remaining
// text position but not at the end; "_" takes any one character.
template <class TChar, class TEqual>
bool LikeByTheRules(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern,
                    const TEqual& equal) {
  // Must come before the test for empty text, or "%" would not match an empty string.
  if (pattern.size() == 1 && pattern[0] == TChar('%')) return true;
  if (text.empty()) return pattern.empty();
  if (pattern.empty()) return false;
  if (pattern[0] == TChar('%')) {
    // The loop stops before the end of the text, so the rest of the pattern is not tried against
    // an empty remainder; this is what makes "%%" fail on "".
    for (size_t t = 0; t < text.size(); ++t)
      if (LikeByTheRules(text.substr(t), pattern.substr(1), equal)) return true;
    return false;
  }
  if (pattern[0] != TChar('_') && !equal(text[0], pattern[0])) return false;
  return LikeByTheRules(text.substr(1), pattern.substr(1), equal);
}

TEST_F(SearchParserTest, LikeAgreesWithItsRulesOnRandomTextsAndPatterns) {
  std::mt19937 random(27);
  const char textLetters[] = "abAB";
  // The percent sign is listed twice so that a third of the pattern characters are "%" on average.
  // The counts 4 and 6 passed to make leave out each array's closing zero.
  const char patternLetters[] = "aAb%%_";
  auto make = [&](const char* letters, size_t count, size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = letters[random() % count];
    return text;
  };
  auto sameAscii = [](bool ignoreCase) {
    // Folding ASCII letters is enough for this model, because the generated texts contain just a,
    // b, A and B.
    return [ignoreCase](auto a, auto b) {
      if (!ignoreCase) return a == b;
      auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
      return lower(a) == lower(b);
    };
  };
  for (int trial = 0; trial < 20000; ++trial) {
    // Short lengths, at most 7 and 6, keep the recursion of the model cheap over 20000 trials.
    const std::string text = make(textLetters, 4, 7);
    const std::string pattern = make(patternLetters, 6, 6);
    const bool ignoreCase = trial % 2 == 1;
    const bool expected =
        LikeByTheRules(std::string_view(text), std::string_view(pattern), sameAscii(ignoreCase));
    ASSERT_EQ(LikeMatchAnsi(text, pattern, ignoreCase), expected)
        << "'" << text << "' like '" << pattern << "' ignoring case " << ignoreCase;
    // The same characters in wide form must give the same answer, so one expected value serves
    // both functions.
    const std::u16string wideText(text.begin(), text.end());
    const std::u16string widePattern(pattern.begin(), pattern.end());
    ASSERT_EQ(LikeMatchWide(wideText, widePattern, ignoreCase), expected)
        << "'" << text << "' like '" << pattern << "' wide, ignoring case " << ignoreCase;
  }
}

TEST(SplitFieldListTest, SeparatorRunsCountAsOneAndNamesAreTrimmed) {
  using TNames = std::vector<std::string>;
  // Separators at the start, at the end or in a row yield no empty names, and a blank inside a
  // name is kept, as in "First Name".
  const std::pair<const char*, TNames> cases[] = {
      {"", {}},
      {" \t ", {}},
      {"Name", {"Name"}},
      {" Name\r\n", {"Name"}},
      {"A;B", {"A", "B"}},
      {"A,,;B", {"A", "B"}},
      {";A;", {"A"}},
      {"A; B\t,C", {"A", "B", "C"}},
      {" ; , ", {}},
      {"First Name;x", {"First Name", "x"}},
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(SplitFieldList(text), names) << "'" << text << "'";
}

TEST_F(SearchParserTest, KeywordsHaveNoWordBoundaries) {
  // "not" takes the start of notes; the rest names no column.
  EXPECT_EQ(ErrorOf("notes = 7"), "Error in TKorvDataManager.InternalGetFieldNo - field \"es\" not found!");
  // In square brackets the name is read whole. All seven rows store 7 in this column, hence the
  // size.
  EXPECT_EQ(Accepted("[notes] = 7").size(), 7u);
  // The number ends at the first character that cannot belong to it, so "or" needs no blank before
  // it.
  EXPECT_EQ(Accepted("Age=20orAge=40"), (Records{1, 2}));
  // A keyword may even be split by blanks: "O R" is read as "or".
  EXPECT_EQ(Accepted("Age = 20 O R Age = 10"), (Records{2, 5}));
  EXPECT_EQ(Accepted("[ Name ] = 'Ac'"), (Records{2}));
}

TEST_F(SearchParserTest, TheEndOfLineRule) {
  // What counts is the length of the unparsed rest. " x" has two characters and is refused, the
  // single "x" in the next check is let through, and one trailing blank passes where two do not.
  EXPECT_EQ(ErrorOf("Age = 1 x"), "End of line expected, but \" x\" found");
  EXPECT_EQ(ErrorOf("Age = 1x"), "(no exception)");
  EXPECT_EQ(ErrorOf("Age = 1 "), "(no exception)");
  EXPECT_EQ(ErrorOf("Age = 1  "), "End of line expected, but \"  \" found");
}

TEST_F(SearchParserTest, SyntaxErrorsGiveTheirMessagesWithTheRestOfTheText) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  // Several messages show where the position stood. An unterminated string gives the text decoded
  // so far followed by the raw source from its opening quote, so 'a''b appears as a'b'a''b. In " ~
  // 1" the blank is still there because a failed keyword does not move the position. "Nothing"
  // loses its first three letters to "not", so the lookup sees "hing".
  const TCase cases[] = {
      {"Flag = yes", "Number expected, but \"yes\"  found"},
      {"Flag = tru", "Unexpected meet of \"tru\"  found"},
      {"Name = 'abc", "Unterminated string abc'abc"},
      {"Name = 'a''b", "Unterminated string a'b'a''b"},
      {"(Age = 1 or Age = 2", "Closing bracket \")\" expected, but \"\" found"},
      {"(Age = 1 Age", "Closing bracket \")\" expected, but \" Age\" found"},
      {"[Name = 'x'", "Closing square bracket \"]\" expected, but not found in \"Name = 'x'\""},
      {"[  ] = 1", "Invalid field name \"  \""},
      {"Age ~ 1", "Operator expected, but \" ~ 1\"  found"},
      {"Age like '1'", "Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!"},
      {"Id like '1'", "Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!"},
      {"Id not like ''", "Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!"},
      {"Nothing = 1", "Error in TKorvDataManager.InternalGetFieldNo - field \"hing\" not found!"},
      {"Missing = 1", "Error in TKorvDataManager.InternalGetFieldNo - field \"Missing\" not found!"},
      {"Age = abc", "Number expected, but \"abc\"  found"},
  };
  // One parser serves all these texts, so each failure also has to leave it ready for the next
  // expression.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Text), c.Message) << c.Text;
  // A failed text leaves nothing to evaluate.
  EXPECT_EQ(MessageOf([&] { FParser.Parse(); }), "TSearchParser.Parse - Expression is blank.");
  // A text of blanks parses without an error, yet it leaves the list empty and Parse refuses it in
  // the same words.
  EXPECT_EQ(ErrorOf("   "), "(no exception)");
  EXPECT_EQ(MessageOf([&] { FParser.Parse(); }), "TSearchParser.Parse - Expression is blank.");
}

TEST_F(SearchParserTest, TheNumberStopsAtAForeignDecimalSeparator) {
  // Changes process-wide settings; TearDown puts the saved ones back, even when a check in this
  // test fails.
  TFormatSettings settings = FSettings;
  settings.DecimalSeparator = ',';
  SetFormatSettings(settings);
  // With a comma as separator the number ends after "1", and the remaining ".5" is two characters
  // long, enough for the end-of-line error.
  EXPECT_EQ(ErrorOf("Price = 1.5"), "End of line expected, but \".5\" found");
  EXPECT_EQ(Accepted("Price = 1,5"), (Records{0, 2, 6}));
}

TEST_F(SearchParserTest, ABracketAroundOneElementIsThatElement) {
  FParser.SetExpression("((Age=1orAge=2)orAge=3)");
  // Both pairs of brackets hold more than one element and are kept: three conditions, two "or" and
  // four brackets make nine.
  EXPECT_EQ(FParser.Count(), 9);
  FParser.SetExpression("((Age = 1))");
  ASSERT_EQ(FParser.Count(), 1);
  EXPECT_EQ(FParser.Operation(0).Kind, skCondition);
  FParser.SetExpression("(not Age = 1)");
  // "not" and its condition are two elements, so the brackets stay and the count is four.
  EXPECT_EQ(FParser.Count(), 4);
}

TEST_F(SearchParserTest, DeepNestingFailsCleanly) {
  // Far beyond the limit of 256: the parser must raise its own error before the recursion can
  // exhaust the call stack.
  std::string brackets(10000, '(');
  brackets += "Age = 1";
  brackets += std::string(10000, ')');
  EXPECT_NE(ErrorOf(brackets).find("Expression nested deeper than 256 levels at"), std::string::npos);
  std::string nots;
  // A chain of "not" recurses just as brackets do, so it needs the same limit.
  for (int i = 0; i < 10000; ++i) nots += "not ";
  EXPECT_NE(ErrorOf(nots + "Age = 1").find("Expression nested deeper than"), std::string::npos);
  // Nesting within the limit still works.
  std::string fine(200, '(');
  fine += "Age = 20";
  fine += std::string(200, ')');
  EXPECT_EQ(Accepted(fine), (Records{2}));
}

// Every column of fixed-width values and the record id: each of the six comparisons of a
// condition against every stored record agrees with the index comparison of the two
// records' values (NULLs, negative numbers, fractions of a millisecond included), with
// each record's value in turn as the constant.
TEST(SearchConditionFixedTest, ComparisonsAgreeWithTheIndexOrderForEveryFixedType) {
  TKorvEngine engine;
  TTempFolder folder;
  TKorvTable table(nullptr);
  table.SetDatabaseFileName(folder.File("fixed.kvd"));
  table.SetTableName("F");
  const std::pair<const char*, TFieldType> columns[] = {
      {"Small", ftSmallint}, {"Int", ftInteger},   {"Large", ftLargeint}, {"Word", ftWord},
      {"Flag", ftBoolean},   {"Day", ftDate},      {"Clock", ftTime},     {"Real", ftFloat},
      {"Money", ftCurrency}, {"Stamp", ftDateTime}};
  for (const auto& [name, type] : columns) table.FieldDefs().Add(name, type);
  table.FieldDefs().Add("Id", ftAutoInc);
  table.CreateTable();
  table.Open();
  std::mt19937 random(99);
  // Gives span consecutive values around zero: pick(8) runs from -4 to 3. The narrow range makes
  // equal values frequent, so the equality operators get real matches.
  auto pick = [&](int32_t span) { return int32_t(random() % uint32_t(span)) - span / 2; };
  for (int i = 0; i < 40; ++i) {
    table.Append();
    for (const auto& [name, type] : columns) {
      // About one value in six stays NULL, so NULL occurs both as a stored value and as a
      // constant.
      if (random() % 6 == 0) continue;  // NULL
      TField& field = table.FieldByName(name);
      switch (type) {
        // Multiples of 9000 from 0 to 63000; those above 32767 would come out negative if a
        // comparison read the word as signed.
        case ftWord: field.SetAsInteger((pick(8) + 4) * 9000); break;  // past 32767 too
        // The shift moves the differences above the low 32 bits, so comparing just the lower half
        // would find these values equal.
        case ftLargeint: field.SetAsLargeInt(int64_t(pick(8)) << 33); break;
        case ftBoolean: field.SetAsBoolean(random() % 2 == 0); break;
        case ftFloat:
        case ftCurrency: field.SetAsFloat(pick(8) / 4.0); break;
        case ftDate: field.SetAsDateTime(45000 + pick(6)); break;
        // Sevenths from 0 to 5/7 keep the value below one full day.
        case ftTime: field.SetAsDateTime((pick(6) + 3) / 7.0); break;
        // Thirds of a day, moved by -0.4, 0 or 0.4 of a millisecond, give values that differ by
        // less than the millisecond they round to.
        case ftDateTime: field.SetAsDateTime(45000 + (pick(4) + 2) / 3.0 + pick(3) * 0.4 / 86400000.0); break;
        default: field.SetAsInteger(pick(8)); break;
      }
    }
    table.Post();
  }
  TKorvDataManager& manager = *table.DataManager();
  const int32_t records = manager.RecordCount();
  // The record id is not one of the table's columns, so it is added by its special number ahead of
  // them.
  std::vector<int32_t> tested = {kRecordIdColumn};
  for (int32_t column = 0; column < int32_t(std::size(columns)); ++column) tested.push_back(column);
  for (int32_t column : tested) {
    // A one-column order without options serves as the reference, so the expected results come
    // from the index code and not from the condition code under test.
    const TIndexHeader order = TIndexHeader::Make("", {column}, 0);
    const bool isDouble = column >= 0 && (manager.FieldType(column) == ftFloat ||
                                          manager.FieldType(column) == ftCurrency ||
                                          manager.FieldType(column) == ftDateTime);
    // The first half of the range uses the stored records as constants, the second half uses them
    // again with the value shifted.
    for (int32_t k = 0; k < 2 * records; ++k) {
      TSearchOperation condition;
      condition.Column = column;
      const uint8_t* constant = manager.GetRecordPtr(k % records);
      // A condition's Value is laid out as a whole record, so copying one brings the column's
      // bytes and its NULL state along.
      condition.Value.assign(constant, constant + manager.Layout().RecordSize);
      if (k >= records) {
        // The constant moved by 0.4: a date-time between two milliseconds counts to the
        // nearest one.
        if (!isDouble) continue;
        // A NULL constant stays NULL after the shift, since that state is held in the null bitmap
        // and not in these bytes.
        uint8_t* value = condition.Value.data() + manager.FieldOffset(column);
        PutDoubleLE(value, GetDoubleLE(value) + 0.4);
      }
      // Runs over operator values 0 to 5, the plain comparisons; the entries of expected below
      // must stay in that same order.
      for (int op = soEqual; op <= soGreater; ++op) {
        condition.Operator = TSearchOperator(op);
        for (int32_t r = 0; r < records; ++r) {
          const std::vector<uint8_t> record(manager.GetRecordPtr(r),
                                            manager.GetRecordPtr(r) + manager.Layout().RecordSize);
          const int comparison = CompareRecordsByIndex(order, manager, record.data(), condition.Value.data());
          // The comparison is negative when the record sorts before the constant, so "less" means
          // the stored value is the smaller one.
          const bool expected[] = {comparison == 0, comparison != 0, comparison <= 0,
                                   comparison >= 0, comparison < 0,  comparison > 0};
          ASSERT_EQ(IsRecordMatches(manager, condition, 0, record.data()), expected[op])
              << "column " << column << " operator " << kSearchOperatorTexts[op] << " record " << r
              << " against record " << k;
        }
      }
    }
  }
}

// A random table with and without indexes: every random expression gives the same marks
// from indexes as from scans, and MatchRecord agrees with Parse for every record. A third
// copy, encrypted and without a record cache, is scanned through block reads of the engine.
TEST(SearchParserRandomTest, IndexAnswersEqualScansAndMatchRecordAgreesWithParse) {
  TKorvEngine engine;
  TTempFolder folder;
  std::mt19937 random(15);
  // The tables share one field list and differ just in indexes, caching and encryption, so a
  // difference in marks points to the way records are reached.
  auto makeTable = [&](const std::string& name, bool indexed, bool uncached = false) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(folder.File("random.kvd"));
    table->SetTableName(name);
    if (uncached) {
      table->SetCacheEnabled(false);
      table->SetEncrypted(true);
      table->SetPassword("table secret");
    }
    table->FieldDefs().Add("S", ftString, 6);
    table->FieldDefs().Add("N", ftInteger);
    table->FieldDefs().Add("Id", ftAutoInc);
    if (indexed) {
      table->IndexDefs().Add("ByS", "S", 0);
      // A second index on the same column, so that the choice between them has to follow the case
      // sensitivity of the request.
      table->IndexDefs().Add("BySI", "S", ixCaseInsensitive);
      table->IndexDefs().Add("ByN", "N", 0);
    }
    table->CreateTable();
    table->Open();
    return table;
  };
  auto plain = makeTable("Plain", false);
  auto indexed = makeTable("Indexed", true);
  auto uncached = makeTable("Uncached", false, true);
  ASSERT_FALSE(uncached->DataManager()->Cache()->LargeMode());
  const char* letters[] = {"a", "A", "b", "ab", "Ab", "abc", "B", "ba"};
  // A generator of its own for the rows, so that changes to the expression generator leave the
  // stored data as it is.
  std::mt19937 values(7);
  for (int i = 0; i < 300; ++i) {
    // The value 8 stands for NULL, and so do 10 and 11 for n, giving about one NULL in nine and
    // one in six.
    const int s = int(values() % 9);
    const int n = int(values() % 12);
    // The three tables receive the same rows in the same order. That is what allows their mark
    // sets to be compared position by position.
    for (TKorvTable* table : {plain.get(), indexed.get(), uncached.get()}) {
      table->Append();
      if (s < 8) table->FieldByName("S").SetAsString(letters[s]);
      if (n < 10) table->FieldByName("N").SetAsInteger(n);
      table->Post();
    }
  }
  // The indexed table answers from its indexes: a case-insensitive request takes only the
  // case-insensitive one.
  TKorvDataManager& withIndexes = *indexed->DataManager();
  const int32_t byS = withIndexes.Indexes()->IndexOf("ByS");
  const int32_t bySI = withIndexes.Indexes()->IndexOf("BySI");
  ASSERT_GT(byS, 0);
  EXPECT_EQ(FindIndexForFields(withIndexes, "S", "", true), byS);
  // The lower-case field name must find the column as well, and ignoring case must skip ByS
  // although it comes first.
  EXPECT_EQ(FindIndexForFields(withIndexes, "s", "", false), bySI);
  EXPECT_EQ(FindIndexForFields(withIndexes, "N", "", true), withIndexes.Indexes()->IndexOf("ByN"));
  // Without a fitting index the answer is -1, which sends the evaluation to a pass over the
  // records.
  EXPECT_EQ(FindIndexForFields(*plain->DataManager(), "S", "", true), -1);
  const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
  auto condition = [&]() -> std::string {
    const int kind = int(random() % 4);
    std::string text;
    if (kind == 0) {
      text = "N ";
      text += ops[random() % 6];
      text += " ";
      // Constants run from -1 to 10 while stored numbers run from 0 to 9, so both ends beyond the
      // data are tested too.
      text += std::to_string(int(random() % 12) - 1);
    } else if (kind == 1) {
      text = "S ";
      text += ops[random() % 6];
      text += " '";
      text += letters[random() % 8];
      text += "'";
    } else if (kind == 2) {
      text = "S like '";
      // Half of the patterns start with "%" and half with a letter, so both a search inside the
      // text and a match from its start occur.
      text += random() % 2 ? "%" : "";
      text += letters[random() % 8];
      text += "%'";
    } else {
      text = random() % 2 ? "N is null" : "S is not null";
    }
    return text;
  };
  std::function<std::string(int)> expression = [&](int depth) -> std::string {
    // From depth 3 on just a condition is produced, which bounds the length of the text. At lower
    // depths two kinds in five are conditions too.
    const int kind = depth > 2 ? 0 : int(random() % 5);
    if (kind <= 1) return condition();
    // Built by appending: g++ 12 warns wrongly on "literal" + std::string.
    std::string text;
    if (kind == 2) {
      text = "not ";
      text += expression(depth + 1);
    } else if (kind == 3) {
      // "or" is put in brackets while "not" and "and" are not, so the generated texts exercise
      // both brackets and bare precedence.
      text = "(";
      text += expression(depth + 1);
      text += " or ";
      text += expression(depth + 1);
      text += ")";
    } else {
      text = expression(depth + 1);
      text += " and ";
      text += expression(depth + 1);
    }
    return text;
  };
  // One parser per table, because the constants in a parsed list are record buffers prepared for
  // the table that was set.
  TSearchParser onPlain, onIndexed, onUncached;
  onPlain.SetTable(plain->DataManager());
  onIndexed.SetTable(indexed->DataManager());
  onUncached.SetTable(uncached->DataManager());
  for (int trial = 0; trial < 300; ++trial) {
    const std::string text = expression(0);
    // Draws the four combinations of the two lowest option bits. They have to be set before
    // SetExpression, which already uses them for the constants.
    const TFilterOptions options = TFilterOptions(random() % 4);
    onPlain.SetOptions(options);
    onIndexed.SetOptions(options);
    onUncached.SetOptions(options);
    onPlain.SetExpression(text);
    onIndexed.SetExpression(text);
    onUncached.SetExpression(text);
    const TBitsArray fromScans = onPlain.Parse();
    const TBitsArray fromIndexes = onIndexed.Parse();
    ASSERT_EQ(fromScans, fromIndexes) << text << " options " << int(options);
    ASSERT_EQ(fromScans, onUncached.Parse()) << text << " options " << int(options);
    TKorvDataManager& table = *plain->DataManager();
    // MatchRecord walks the list that Parse has just walked; both start again at its first
    // element, so the order of the calls does not matter.
    for (int32_t recNo = 0; recNo < table.RecordCount(); ++recNo)
      ASSERT_EQ(fromScans[size_t(recNo)] != 0, onPlain.MatchRecord(table.GetRecordPtr(recNo)))
          << text << " record " << recNo;
  }
}

}  // namespace
}  // namespace ferrox
