// The scripted user interface: answers from its queue in order, records every call, and
// fails loudly on a question it has no fitting answer for.
#include "platform/ui/scripted_user_interface.h"

#include <gtest/gtest.h>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

using TCallKind = TScriptedUserInterface::TCallKind;

TEST(ScriptedUserInterfaceTest, AnswersFromItsQueueAndRecordsEveryCall) {
  TScriptedUserInterface ui;
  ui.AnswerMessageBox(mbAll);
  ui.AnswerInputQuery(std::string("orders"));
  ui.AnswerInputQuery(std::nullopt);
  ui.AnswerPasswordQuery(std::string("s3cret"));
  ui.AnswerPasswordQuery(std::nullopt);

  EXPECT_EQ(ui.MessageBox("Table \"A\" already exists. Do you want to overwrite it?", "Confirm",
                          TMessageIcon::Question, mbYes | mbNo | mbAll),
            mbAll);
  ui.ProcessPendingEvents();
  EXPECT_EQ(ui.MessageBox("Error opening database file \"x.kvd\".", "Error", TMessageIcon::Error,
                          mbOK),
            mbOK);  // nothing to choose: no answer taken from the queue
  EXPECT_EQ(ui.InputQuery("Table name", "Enter name: ", "items"), "orders");
  EXPECT_EQ(ui.InputQuery("Table name", "Enter name: ", "items"), std::nullopt);
  const std::optional<TSecureString> password =
      ui.PasswordQuery("Table \"t\" authentification", "Enter password: ");
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(password->View(), "s3cret");
  EXPECT_EQ(ui.PasswordQuery("Table \"t\" authentification", "Enter password: "), std::nullopt);
  ui.BeginIndexProgress("Orders");
  ui.StepIndexProgress(50);
  ui.EndIndexProgress();

  EXPECT_EQ(ui.PendingAnswers(), 0u);
  EXPECT_TRUE(ui.Faults().empty());
  const auto& calls = ui.Calls();
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0].Kind, TCallKind::MessageBox);
  EXPECT_EQ(calls[0].Text, "Table \"A\" already exists. Do you want to overwrite it?");
  EXPECT_EQ(calls[0].Buttons, mbYes | mbNo | mbAll);
  EXPECT_EQ(calls[0].Icon, TMessageIcon::Question);
  EXPECT_EQ(calls[1].Kind, TCallKind::ProcessPendingEvents);
  EXPECT_EQ(calls[2].Icon, TMessageIcon::Error);
  EXPECT_EQ(calls[3].Kind, TCallKind::InputQuery);
  EXPECT_EQ(calls[3].Caption, "Table name");
  EXPECT_EQ(calls[3].Text, "Enter name: ");
  EXPECT_EQ(calls[3].Initial, "items");
  EXPECT_FALSE(calls[3].Masked);
  EXPECT_EQ(calls[5].Kind, TCallKind::PasswordQuery);
  EXPECT_EQ(calls[5].Caption, "Table \"t\" authentification");
  EXPECT_EQ(calls[5].Text, "Enter password: ");
  EXPECT_TRUE(calls[5].Masked);
  EXPECT_EQ(calls[7].Kind, TCallKind::BeginIndexProgress);
  EXPECT_EQ(calls[7].Caption, "Orders");
  EXPECT_EQ(calls[8].Percent, 50);
  EXPECT_EQ(calls[9].Kind, TCallKind::EndIndexProgress);
}

TEST(ScriptedUserInterfaceTest, FailsOnAnUnexpectedQuestion) {
  TScriptedUserInterface ui;
  // Nothing queued.
  EXPECT_THROW(ui.MessageBox("Exit Program?", "Confirm", TMessageIcon::Question, mbYes | mbNo),
               Exception);
  EXPECT_THROW(ui.InputQuery("Caption", "Label", ""), Exception);

  // An answer of the wrong kind stays queued for the question it was meant for.
  ui.AnswerInputQuery(std::string("pw"));
  EXPECT_THROW(ui.MessageBox("Exit Program?", "Confirm", TMessageIcon::Question, mbYes | mbNo),
               Exception);
  EXPECT_EQ(ui.PendingAnswers(), 1u);
  EXPECT_EQ(ui.InputQuery("Caption", "Label", ""), "pw");
  // Input and password answers are not interchangeable: a password asked through the plain
  // prompt (or the reverse) is a fault, not an answer.
  ui.AnswerPasswordQuery(std::string("pw2"));
  EXPECT_THROW(ui.InputQuery("Caption", "Label", ""), Exception);
  EXPECT_EQ(ui.PasswordQuery("Caption", "Label").value_or(TSecureString()).View(), "pw2");
  ui.AnswerInputQuery(std::string("pw3"));
  EXPECT_THROW(ui.PasswordQuery("Caption", "Label"), Exception);
  EXPECT_EQ(ui.InputQuery("Caption", "Label", ""), "pw3");

  // An answer that is not among the buttons offered.
  ui.AnswerMessageBox(mbAll);
  EXPECT_THROW(ui.MessageBox("Try again?", "Confirm", TMessageIcon::Question, mbYes | mbNo),
               Exception);

  // Every failure is kept, so that code which catches exceptions cannot hide it.
  ASSERT_EQ(ui.Faults().size(), 6u);
  EXPECT_NE(ui.Faults()[0].find("Exit Program?"), std::string::npos);
  EXPECT_NE(ui.Faults()[3].find("a password prompt answer is queued"), std::string::npos);
  EXPECT_NE(ui.Faults()[4].find("asked the password prompt"), std::string::npos);
  EXPECT_NE(ui.Faults()[5].find("All"), std::string::npos);
}

}  // namespace
}  // namespace ferrox
