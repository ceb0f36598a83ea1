// The condition language: keyword matching without word boundaries, the recursive-descent
// grammar (or, and, not, brackets, conditions), and the two evaluations of the parsed list,
// over mark sets for the whole table and with Booleans for one record.
#include "engine/dataset/search_parser.h"

#include <algorithm>
#include <utility>

#include "engine/tables/korv_data_manager.h"
#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// One pass of the grammar turns the text into a flat infix list, and Parse and MatchRecord walk
// that list with FEval, repeating the same precedence: not binds closest, then and, then or. Parse
// keeps one mark set per pending left operand in FStack, while MatchRecord needs just the call
// stack. Options must be set before SetExpression, since they shape the stored constants, and they
// are read again during evaluation. Positions and results live in members, so one object serves
// one call at a time.
constexpr size_t kStackGrowth = 5;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Leading and trailing spaces and control characters removed.
std::string TrimName(const std::string& name) {
  size_t begin = 0, end = name.size();
  while (begin < end && uint8_t(name[begin]) <= ' ') ++begin;
  while (end > begin && uint8_t(name[end - 1]) <= ' ') --end;
  return name.substr(begin, end - begin);
}

}  // namespace

// ---- parsing --------------------------------------------------------------------------

void TSearchParser::SetExpression(const std::string& text) {
  // Half the text's length covers every expression without nested brackets.
  if (FOperations.size() < text.size() / 2) FOperations.resize(text.size() / 2);
  FText = text;
  FPos = 0;
  FCount = 0;
  // Blank text is no syntax error, but it leaves FCount at 0: Parse then raises and MatchRecord
  // answers false.
  if (TrimName(text).empty()) return;
  try {
    ParseOr(0);
    // A single leftover character is tolerated: "Age = 1x" passes, while "Age = 1 x" leaves " x"
    // and raises.
    if (FText.size() - FPos >= 2)
      throw Exception("End of line expected, but " + Quoted(Rest()) + " found");
  } catch (...) {
    FCount = 0;  // a half-parsed list is never evaluated
    throw;
  }
}

TSearchOperation& TSearchParser::Append(TSearchOperationKind kind) {
  if (size_t(FCount) == FOperations.size()) FOperations.resize(FOperations.size() + 16);
  TSearchOperation& operation = FOperations[size_t(FCount++)];
  // Elements are reused between expressions. Without this reset an old Value would survive, and
  // PrepareValueBuffer allocates the buffer just when it is empty.
  operation = TSearchOperation{};
  operation.Kind = kind;
  return operation;
}

void TSearchParser::ParseOr(int depth) {
  ParseAnd(depth);
  while (MatchKeyword("or")) {
    Append(skOr);
    ParseAnd(depth);
  }
}

void TSearchParser::ParseAnd(int depth) {
  ParseFactor(depth);
  while (MatchKeyword("and")) {
    Append(skAnd);
    ParseFactor(depth);
  }
}

void TSearchParser::ParseFactor(int depth) {
  // Chains of and/or loop at one depth; brackets and "not" each add a level. A factor at depth 256
  // is refused, so at most 255 of them can enclose a condition.
  if (depth >= kMaxNesting)
    throw Exception("Expression nested deeper than " + std::to_string(kMaxNesting) +
                    " levels at " + Quoted(Rest()));
  // Tried before the field name, so a bare column name starting with "not" loses those letters;
  // square brackets avoid this.
  if (MatchKeyword("not")) {
    Append(skNot);
    ParseFactor(depth + 1);
    return;
  }
  if (!MatchKeyword("(")) {
    ParseCondition();
    return;
  }
  // An index, not a reference, because Append may reallocate the list while the bracket is parsed.
  const int32_t open = FCount;
  Append(skOpenBracket);
  ParseOr(depth + 1);
  if (!MatchKeyword(")"))
    throw Exception("Closing bracket " + Quoted(")") + " expected, but " + Quoted(Rest()) + " found");
  // A lone element must be a condition, as not, and, or and kept brackets bring further elements.
  // "((Age = 1))" shrinks from the inside: the condition moves from index 2 to 1, then to 0, and
  // FCount ends at 1.
  if (FCount - open - 1 == 1) {
    // A bracket around one element is that element.
    FOperations[size_t(open)] = std::move(FOperations[size_t(open + 1)]);
    --FCount;
  } else {
    Append(skCloseBracket);
  }
}

void TSearchParser::ParseCondition() {
  std::string name = ParseFieldName();
  // Looked up before the operator is read, so an unknown column is reported ahead of a bad
  // operator.
  const int32_t column = FTable->InternalGetFieldNo(name, true);
  const TSearchOperator op = ParseOperator();
  // The reference stays valid to the end of the function, since nothing more is appended until the
  // condition is complete.
  TSearchOperation& condition = Append(skCondition);
  condition.FieldName = std::move(name);
  condition.Column = column;
  condition.Operator = op;
  if (op == soIsNull || op == soIsNotNull)
    PrepareValueBuffer(*FTable, column, condition.Operator, condition.Value, "", false);
  else
    ParseValue(condition);
}

std::string TSearchParser::ParseFieldName() {
  if (MatchKeyword("[")) {
    const size_t close = FText.find(']', FPos);
    if (close == std::string::npos)
      throw Exception("Closing square bracket " + Quoted("]") + " expected, but not found in " +
                      Quoted(Rest()));
    const std::string written = FText.substr(FPos, close - FPos);
    const std::string name = TrimName(written);
    if (name.empty()) throw Exception("Invalid field name " + Quoted(written));
    FPos = close + 1;
    return name;
  }
  SkipBlanks();
  const size_t start = FPos;
  while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
  return FText.substr(start, FPos - start);
}

TSearchOperator TSearchParser::ParseOperator() {
  // The first match wins, which is why order matters: with "<" tried first, "Age <= 30" would
  // leave "= 30" to ParseValue.
  for (int op = 0; op < kSearchOperatorCount; ++op)
    if (MatchKeyword(kSearchOperatorTexts[op])) return TSearchOperator(op);
  throw Exception("Operator expected, but " + Quoted(Rest()) + "  found");
}

void TSearchParser::ParseValue(TSearchOperation& condition) {
  // The first character picks the kind of constant, not the column's type; converting the text for
  // the column is left to PrepareValueBuffer.
  SkipBlanks();
  const char next = FPos < FText.size() ? FText[FPos] : '\0';
  std::string text;
  if (next == '"' || next == '\'') {
    const size_t opening = FPos++;
    for (;;) {
      if (FPos >= FText.size())
        throw Exception("Unterminated string " + text + FText.substr(opening));
      // A doubled quote of the opening kind stands for one, so 'a''b' gives a'b; the other kind of
      // quote is an ordinary character.
      if (FText[FPos] == next) {
        if (FPos + 1 < FText.size() && FText[FPos + 1] == next) {
          text += next;
          FPos += 2;
          continue;
        }
        ++FPos;
        break;
      }
      text += FText[FPos++];
    }
    // In prefix mode an empty text would match everything, so = and <> become NULL tests, and one
    // trailing star is dropped: 'Ab*' compares as 'Ab'.
    if ((FOptions & foNoPartialCompare) == 0) {
      condition.Partial = true;
      if (text.empty() && condition.Operator == soEqual) condition.Operator = soIsNull;
      else if (text.empty() && condition.Operator == soNotEqual) condition.Operator = soIsNotNull;
      else if (!text.empty() && text.back() == '*') text.pop_back();
    }
  } else if (next == 't' || next == 'T' || next == 'f' || next == 'F') {
    // Up to five characters are taken, but FPos moves by the length of the word found, so the
    // blank read after "true" stays unparsed.
    std::string word = FText.substr(FPos, 5);
    std::transform(word.begin(), word.end(), word.begin(), LowerAscii);
    if (word.compare(0, 4, "true") == 0) text = "true";
    else if (word == "false") text = "false";
    else throw Exception("Unexpected meet of " + Quoted(Rest()) + "  found");
    FPos += text.size();
  } else {
    const char separator = FormatSettings().DecimalSeparator;
    const size_t start = FPos;
    // Signs and separators are accepted at any position; the scan finds where the number ends and
    // does not check its form.
    while (FPos < FText.size() && ((FText[FPos] >= '0' && FText[FPos] <= '9') ||
                                   FText[FPos] == separator || FText[FPos] == '+' || FText[FPos] == '-'))
      ++FPos;
    if (FPos == start) throw Exception("Number expected, but " + Quoted(Rest()) + "  found");
    text = FText.substr(start, FPos - start);
  }
  PrepareValueBuffer(*FTable, condition.Column, condition.Operator, condition.Value, text, true);
}

// Blanks (spaces only) are skipped in the text and in the keyword; the rest compares
// character by character in lower case, with no test for the end of a word.
bool TSearchParser::MatchKeyword(const char* keyword) {
  const std::string_view word(keyword);
  size_t at = FPos;
  size_t k = 0;
  // FPos changes on a full match alone, so callers can try one keyword after another from the same
  // place. It then stops right after the last matched character, leaving following blanks.
  size_t end = FPos;
  for (;;) {
    while (k < word.size() && word[k] == ' ') ++k;
    if (k == word.size()) break;
    while (at < FText.size() && FText[at] == ' ') ++at;
    if (at >= FText.size() || LowerAscii(FText[at]) != word[k]) return false;
    end = ++at;
    ++k;
  }
  FPos = end;
  return true;
}

void TSearchParser::SkipBlanks() {
  while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
}

// ---- set evaluation ---------------------------------------------------------------------

const TBitsArray& TSearchParser::Parse() {
  if (FCount == 0) throw Exception("TSearchParser.Parse - Expression is blank.");
  if (FStack.empty()) FStack.resize(kStackGrowth);
  const size_t records = size_t(FTable->RecordCount());
  // The record count may have changed since the last call. Old marks may remain here, as
  // EvaluateFactor clears a set before filling it.
  for (TBitsArray& marks : FStack) marks.resize(records);
  FTop = 0;
  FEval = 0;
  EvaluateOr();
  return FStack[0];
}

void TSearchParser::Push() {
  ++FTop;
  if (size_t(FTop) == FStack.size())
    FStack.resize(FStack.size() + kStackGrowth, TBitsArray(size_t(FTable->RecordCount())));
}

void TSearchParser::EvaluateOr() {
  EvaluateAnd();
  // An operator needs a right operand, so it cannot be the last valid element; the bound also
  // keeps the loop off stale elements past FCount.
  while (FEval < FCount - 1 && FOperations[size_t(FEval)].Kind == skOr) {
    ++FEval;
    Push();
    EvaluateAnd();
    // Both references are taken after the right side is evaluated, because a nested Push may
    // reallocate FStack.
    const TBitsArray& right = Top();
    TBitsArray& left = FStack[size_t(FTop - 1)];
    for (size_t i = 0; i < left.size(); ++i) left[i] |= right[i];
    --FTop;
  }
}

void TSearchParser::EvaluateAnd() {
  EvaluateFactor();
  while (FEval < FCount - 1 && FOperations[size_t(FEval)].Kind == skAnd) {
    ++FEval;
    Push();
    EvaluateFactor();
    const TBitsArray& right = Top();
    TBitsArray& left = FStack[size_t(FTop - 1)];
    for (size_t i = 0; i < left.size(); ++i) left[i] &= right[i];
    --FTop;
  }
}

void TSearchParser::EvaluateFactor() {
  if (FEval >= FCount) return;
  const TSearchOperation& operation = FOperations[size_t(FEval)];
  if (operation.Kind == skNot) {
    ++FEval;
    EvaluateFactor();
    // Marks are strictly 0 or 1, so xor gives the exact complement, records with NULL included.
    for (uint8_t& mark : Top()) mark ^= 1;
  } else if (operation.Kind == skOpenBracket) {
    ++FEval;
    EvaluateOr();
    ++FEval;  // the closing bracket
  } else {
    TBitsArray& marks = Top();
    // EvaluateCondition just sets the marks of matching records, so the others must already be 0.
    std::fill(marks.begin(), marks.end(), uint8_t(0));
    EvaluateCondition(*FTable, operation, FOptions, marks);
    ++FEval;
  }
}

// ---- single-record evaluation -------------------------------------------------------------

bool TSearchParser::MatchRecord(const uint8_t* record) {
  FRecord = record;
  FEval = 0;
  return MatchOr(true);
}

// evaluate false: the operand's value no longer matters; only the position moves past it.
bool TSearchParser::MatchOr(bool evaluate) {
  bool result = MatchAnd(evaluate);
  while (FEval < FCount - 1 && FOperations[size_t(FEval)].Kind == skOr) {
    ++FEval;
    // The call must not be short-circuited: even when the left side has decided the result, FEval
    // has to move past the right operand.
    const bool right = MatchAnd(evaluate && !result);
    result = result || right;
  }
  return result;
}

bool TSearchParser::MatchAnd(bool evaluate) {
  bool result = MatchFactor(evaluate);
  while (FEval < FCount - 1 && FOperations[size_t(FEval)].Kind == skAnd) {
    ++FEval;
    const bool right = MatchFactor(evaluate && result);
    result = result && right;
  }
  return result;
}

bool TSearchParser::MatchFactor(bool evaluate) {
  if (FEval >= FCount) return false;
  const TSearchOperation& operation = FOperations[size_t(FEval)];
  if (operation.Kind == skNot) {
    ++FEval;
    // With evaluate false this may return true, which is harmless because the caller's result is
    // already decided.
    return !MatchFactor(evaluate);
  }
  if (operation.Kind == skOpenBracket) {
    ++FEval;
    const bool result = MatchOr(evaluate);
    ++FEval;
    return result;
  }
  // Moved before the test, so a skipped condition is stepped over as well.
  ++FEval;
  return evaluate && IsRecordMatches(*FTable, operation, FOptions, FRecord);
}

}  // namespace ferrox
