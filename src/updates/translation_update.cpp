/*
 * The catalogue itself is the cursor of this loop: each round asks for what follows its highest
 * record number, and merging the answer moves that number on. Fetching, merging and saving report
 * trouble through a shared error count, which ends the loop, and a shared text, which becomes the
 * final page. Nothing is reset when a run starts, so an object serves one run.
 */
#include "updates/translation_update.h"

#include <exception>
#include <memory>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "updates/server_client.h"
#include "updates/update_host.h"
#include "util/waits.h"

namespace {

constexpr const char* kWord = "translations";

}  // namespace

// The start number is read before anything is merged, because the final page lists the songs after
// it.
TTranslationUpdate::TTranslationUpdate(TVmData& catalogue, const std::string& baseUrl,
                                       IUpdateHost& host, const TPlatform& platform)
    : m_catalogue(catalogue),
      m_host(host),
      m_platform(platform),
      m_addressPrefix(baseUrl + "/?op=update&rn="),
      m_startRecordNumber(catalogue.MaxRecordNumber()) {}

std::string TTranslationUpdate::UpdateTranslations() {
  // Left at 0, the save time would usually lie more than an interval back, and the first merged
  // batch would be saved at once.
  m_lastSave = m_platform.Clock->TickCount64();
  try {
    m_host.ShowPage(UpdatePageHeader(kWord) + "Please wait for a few moments...");
    WaitProcessingMessages(*m_platform.Ui, *m_platform.Clock, 100);
    do {
      const int recordNumber = m_catalogue.MaxRecordNumber();
      // If the server promised more but the last batch did not raise the number, say 500 stayed
      // 500, the same request would repeat endlessly. The initial -1 lets the first round pass
      // from 0 up.
      if (recordNumber <= m_lastRecordNumber && !m_done) {
        AddUpdateError("Internal error RN=" + std::to_string(recordNumber) +
                       " LastRN=" + std::to_string(m_lastRecordNumber));
        break;
      }
      m_lastRecordNumber = recordNumber;
      // The prefix already contains the base address, so an empty one is passed.
      const TFetchTextResult fetched = FetchText(
          *m_platform.Http, m_addressPrefix + std::to_string(recordNumber), std::string());
      m_answer = fetched.Text;
      WaitProcessingMessages(*m_platform.Ui, *m_platform.Clock, 100);
      if (fetched.Failed) {
        AddUpdateError(std::string("There was a problem getting the latest versions. <p>Check "
                                   "your internet connection, try again later, or contact ") +
                       vlm::build::kSupportEmail + " if it looks like the problem is on our side.");
        // Leaves only the loop: batches merged earlier are still saved and listed below.
        break;
      }
      ProcessUpdateBatch();
      WaitProcessingMessages(*m_platform.Ui, *m_platform.Clock, 100);
      // The one-second wait lets the page be read and its stop link be clicked before KeepUpdating
      // is asked.
      if (m_errors == 0 && m_received > 0 && !m_done) {
        m_host.ShowPage(ProgressPage());
        WaitProcessingMessages(*m_platform.Ui, *m_platform.Clock, 1000);
      }
    } while (!m_done && m_errors == 0 && m_host.KeepUpdating());

    // Saving comes before the texts are put together, so that a failed save still gets its error
    // line onto the page.
    SaveMergedSongs();
    if (m_errors == 0 && m_received == 0) m_result = "Done: you already have all the latest data";
    if (m_received > 0) {
      m_result = "Done: received " + std::to_string(m_received) +
                 " new or updated translations:<br>" +
                 m_catalogue.SongsAfter(m_startRecordNumber, true) + "<p>" + m_result;
    }
    m_result = "<h2>Update complete</h2>" + m_result +
               "<h3><a href=\"cmd:reload_song\">Back to the program</a></h3>";
  } catch (const std::exception&) {
    // Batches merged before the exception are kept; if they were already saved, this does nothing.
    SaveMergedSongs();
    m_result += "<p>There was an error during the connection, sorry";
  }
  if (m_received > 0) m_host.CatalogueReloaded();
  m_host.ShowPage(m_result);
  return m_result;
}

void TTranslationUpdate::ProcessUpdateBatch() {
  if (!m_answer.starts_with("<vlm_server>")) {
    AddUpdateError("Did not receive update from server");
    return;
  }
  const auto answer = std::make_unique<TXMLNode>();
  bool usable = false;
  try {
    // Set before parsing, so only an explicit "1" in "more" keeps the loop going; a missing value
    // or an exception leaves the run done.
    m_done = true;
    // An answer that broke off reads as far as it goes; none of it is merged.
    if (answer->LoadFromText(m_answer).Ok()) {
      const int merged = m_catalogue.MergeSongs(*answer->ChildByPath("response > songs"), false);
      m_received += merged;
      if (merged > 0) m_unsaved = true;
      if (answer->ChildText("response > more") == "1") m_done = false;
      usable = true;
    }
  } catch (const std::exception&) {
    // told below, like an answer that broke off
  }
  if (!usable) {
    AddUpdateError("Did not receive usable data from the server");
    return;
  }
  // With the default interval, a batch ending 299999 ms after the last save waits and one at
  // 300000 ms is saved.
  if (m_platform.Clock->TickCount64() - m_lastSave >= SaveInterval) SaveMergedSongs();
}

void TTranslationUpdate::AddUpdateError(const std::string& text) {
  ++m_errors;
  m_result += "Error: " + text + "<br>";
}

void TTranslationUpdate::SaveMergedSongs() {
  if (!m_unsaved) return;
  // Tried once: songs that cannot be saved stay merged in memory, and the next run, which
  // starts from the record number on disk after a restart, asks for them again.
  m_unsaved = false;
  // Caught here because this also runs inside the handler of UpdateTranslations, from which an
  // exception would escape.
  try {
    m_catalogue.Save();
    ++m_saves;
  } catch (const std::exception& error) {
    AddUpdateError(error.what());
  }
  m_lastSave = m_platform.Clock->TickCount64();
}

// The number is the run's total: batches of 200 and 150 show 350.
std::string TTranslationUpdate::ProgressPage() {
  return UpdatePageHeader(kWord) + "Received " + std::to_string(m_received) + " songs..." +
         "<br>(Until " + m_catalogue.NewestRecordDate() + ")" +
         "<p>Checking for more, please wait..." + "<p><a href=\"cmd:stop_update\">Stop update</a>";
}
