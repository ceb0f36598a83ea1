// Renders every page of the main window, and the progress and index-building windows, to
// PNG files so that they can be looked at (the README shows them). CTest runs it under
// Xvfb with the xcb platform; the files go to FERROX_PAGES_DIR.
#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "wizard/form_build_index.h"
#include "wizard/testing/wizard_fixture.h"

namespace ferrox::testing {
namespace {

// Drives one main form through the import pages and then the export pages, grabbing each to a PNG,
// and finishes with the two progress windows. The pictures depend on the order of the clicks,
// because every page is reached from the one before it. Save is the shared last step of each stop
// and writes into FDir, which the test must set first.
class PagesRender : public WizardTest {
protected:
  // Pending events are handled before the grab so that the picture shows the state the last click
  // led to. A failed ASSERT leaves only Save, not the test, so the later pages are still rendered;
  // it also keeps file_size, which throws on a missing file, from running after a failed write.
  void Save(QWidget& widget, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const std::string path = FDir + "/" + name + ".png";
    ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }

  std::string FDir;
};

TEST_F(PagesRender, EveryPageToPng) {
  const char* dir = std::getenv("FERROX_PAGES_DIR");
  FDir = dir != nullptr ? dir : FERROX_BINARY_DIR "/wizard-pages";
  std::filesystem::create_directories(FDir);
  for (const char* table : {"customers.dbf", "orders.dbf", "items.db", "stock.DBF"}) MakeFile(table, "x");
  std::filesystem::create_directories(FFolder.File("archive"));
  MakeKvdFile("shop.kvd", {"customers", "orders", "stock"});
  MakeKvdFile("backup.kvd");

  TMainForm& form = Form();
  Save(form, "page-0-welcome");
  Click(form.btnNext);
  ClickItem(form.BDESourceTables, "customers.dbf");
  ClickItem(form.BDESourceTables, "orders.dbf");
  Save(form, "page-1-import-source");
  Click(form.btnNext);
  ClickItem(form.TKTDest, "shop.kvd");
  Save(form, "page-2-import-destination");
  Click(form.btnNext);
  form.ImportLog->Add("System date: 21/12/2026 03:00:00\r\n");
  form.ImportLog->Add("Importing tables from BDE directory \"" + FFolder.Path() + "\" ...\r\n");
  Save(form, "page-3-transfer");
  // Three steps back from the transfer page (3, 2, 1, 0) reach the welcome page, where the choice
  // between import and export is made.
  for (int i = 0; i < 3; ++i) Click(form.btnPrev);
  ClickRadio(form.rbExport);
  Click(form.btnNext);
  ClickItem(form.TKTSource, "shop.kvd");
  ClickItem(form.TKTSourceTables, "orders");
  Save(form, "page-4-export-source");
  Click(form.btnNext);
  Save(form, "page-5-export-destination");

  TFormProgress& progress = form.ProgressForm();
  progress.Prepare("Importing tables from BDE ... ", 4);
  progress.SetTable("orders.dbf");
  progress.TableProgress(62);
  // One of the four tables given to Prepare, so the second gauge stands at a quarter while the
  // first shows 62.
  progress.SetProcessed(1);
  Save(progress, "progress");
  // Hidden directly, since Close would first fill both gauges and hold the window for half a
  // second.
  progress.hide();

  TFormBuildIndex building;
  building.lbTable->setText("orders");
  building.Gauge->SetProgress(37);
  building.show();
  Save(building, "building-indexes");
}

}  // namespace
}  // namespace ferrox::testing
