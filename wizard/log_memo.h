// TLogMemo: the transfer log as the memo holds it, a list of lines. An entry is split at
// its CR LF breaks, so that an entry ending with CR LF leaves an empty line after it, and
// the saved text has every line followed by CR LF.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace ferrox {

// Read-only for the user; owns its lines. Main thread only.
class TLogMemo : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit TLogMemo(QWidget* parent = nullptr);

  void Add(const std::string& entry);
  void Clear();
  const std::vector<std::string>& Lines() const { return FLines; }
  // Writes every line and CR LF; raises Exception naming the file when it cannot.
  void SaveToFile(const std::string& path) const;

private:
  std::vector<std::string> FLines;  // the memo's lines, as shown
};

}  // namespace ferrox
