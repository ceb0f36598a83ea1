// TSearchParser: the condition language of filters, master/detail links and searches.
// It parses a text into a flat list of search operations and evaluates the list either for
// every record of the table at once (a mark per physical record) or for one record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/search_conditions.h"
#include "platform/data/dataset_types.h"

namespace ferrox {

class TKorvDataManager;

// Owns its operation list and its stack of mark sets. The table engine object given to
// SetTable must stay open while SetExpression, Parse and MatchRecord run; the caller holds
// the session lock. Reused between evaluations: only the sets' sizes follow the table.
class TSearchParser {
public:
  // Nesting (brackets and "not") deeper than this is refused rather than recursed into.
  static constexpr int kMaxNesting = 256;

  void SetTable(TKorvDataManager* table) { FTable = table; }
  TFilterOptions Options() const { return FOptions; }
  void SetOptions(TFilterOptions options) { FOptions = options; }
  const std::string& Expression() const { return FText; }
  int32_t Count() const { return FCount; }
  const TSearchOperation& Operation(int32_t i) const { return FOperations[size_t(i)]; }

  // Parses text (UTF-8) into the operation list; a syntax error raises its message with
  // the unparsed rest of the text, a name that is no column the engine's field error.
  void SetExpression(const std::string& text);
  // Evaluates the list over every record; the marks stay valid until the next call.
  const TBitsArray& Parse();
  // Evaluates the list for the record bytes of one record.
  bool MatchRecord(const uint8_t* record);

private:
  // ---- parsing: one function per rule, appending to the list ----
  void ParseOr(int depth);
  void ParseAnd(int depth);
  void ParseFactor(int depth);
  void ParseCondition();
  std::string ParseFieldName();
  TSearchOperator ParseOperator();
  void ParseValue(TSearchOperation& condition);
  bool MatchKeyword(const char* keyword);
  void SkipBlanks();
  std::string Rest() const { return FText.substr(FPos); }
  TSearchOperation& Append(TSearchOperationKind kind);

  // ---- set evaluation over the stack of mark sets ----
  void EvaluateOr();
  void EvaluateAnd();
  void EvaluateFactor();
  TBitsArray& Top() { return FStack[size_t(FTop)]; }
  void Push();

  // ---- single-record evaluation ----
  bool MatchOr(bool evaluate);
  bool MatchAnd(bool evaluate);
  bool MatchFactor(bool evaluate);

  TKorvDataManager* FTable = nullptr;        // not owned
  std::string FText;                         // the expression last parsed
  size_t FPos = 0;                           // parsing position in FText (0-based)
  std::vector<TSearchOperation> FOperations; // FCount of them are valid
  int32_t FCount = 0;
  TFilterOptions FOptions = 0;
  std::vector<TBitsArray> FStack;            // grows by 5 sets when full
  int32_t FTop = 0;
  int32_t FEval = 0;                         // evaluation position in the list
  const uint8_t* FRecord = nullptr;          // the record MatchRecord tests
};

}  // namespace ferrox
