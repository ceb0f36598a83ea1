// The log's lines, their display and their saved form.
#include "wizard/log_memo.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/system/exception.h"

namespace ferrox {

// Keeps the log twice, as plain lines in FLines and as the text on display; Add and Clear change
// both together, and SaveToFile writes from FLines.
TLogMemo::TLogMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TLogMemo::Add(const std::string& entry) {
  size_t start = 0;
  for (;;) {
    const size_t end = entry.find("\r\n", start);
    // "a\r\nb\r\n" gives "a", "b" and an empty line; an empty entry adds one empty line.
    const std::string line = entry.substr(start, end == std::string::npos ? end : end - start);
    FLines.push_back(line);
    appendPlainText(QString::fromStdString(line));
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

void TLogMemo::Clear() {
  FLines.clear();
  clear();
}

void TLogMemo::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : FLines) out << line << "\r\n";
  // Closing flushes the buffer, so a failed last write is seen by the check below.
  out.close();
  if (!out) throw Exception("Cannot create file \"" + path + "\". " + std::strerror(errno));
}

}  // namespace ferrox
