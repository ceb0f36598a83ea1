// The wizard tests' main: one QApplication for the whole program (offscreen unless the
// environment names another platform), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also while CTest lists the tests
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ferrox");
  return RUN_ALL_TESTS();
}
