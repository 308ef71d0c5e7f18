/*
 * Both flows show a waiting page, process window messages briefly so it can appear, do the network
 * work and then show the outcome. The check leaves the server's answer in the updater; the
 * download takes its address and expected version from that answer, so the check comes first. The
 * check fetches on the calling thread, while the download polls a transfer that runs elsewhere.
 */
#include "updates/software_update.h"

#include <chrono>

#include "nodestore/node_stream.h"
#include "platform/platform.h"
#include "updates/download_transfer.h"
#include "updates/server_client.h"
#include "updates/update_host.h"
#include "updates/vm_updater.h"
#include "util/waits.h"

namespace {

constexpr char kBackLink[] = "<h3><a href=\"cmd:reload_song\">Back to the player</a></h3>";
// What a system install says in place of its own update.
constexpr char kPackageManagerUpdates[] =
    "This copy was installed by the system's package manager: update it there, for example "
    "with <i>sudo apt upgrade</i>.";

// How often the program download looks at its transfer, the window's messages and the stop.
constexpr std::chrono::milliseconds kTransferLook{50};

// The program file is large and the line may be slow: its transfer runs off this thread, and
// this one keeps the window alive, shows how far it got and stops it once the host no longer
// wants the update. A stopped transfer counts as failed, whatever arrived.
TFetchResult TransferProgramFile(const TPlatform& platform, const std::string& address,
                                 const std::string& baseUrl, IUpdateHost& host) {
  TDownloadTransfer transfer(*platform.Http, address, baseUrl);
  // Each unfinished Wait lasts up to 50 ms, so progress, messages and the stop get their turn
  // about twenty times a second.
  while (!transfer.Wait(kTransferLook)) {
    host.ShowTransfer(transfer.Progress(), true);
    platform.Ui->ProcessMessages();
    // Cancelling does not leave the loop: it goes on until Wait reports the end, because the
    // result is taken only from an ended transfer.
    if (!host.KeepUpdating()) transfer.Cancel();
  }
  host.ShowTransfer(transfer.Progress(), false);
  TFetchResult fetched = transfer.Take();
  // A stop can come just as the last bytes arrive with status 200; without this line that file
  // would still be stored.
  if (transfer.Cancelled()) fetched.Failed = true;
  return fetched;
}

}  // namespace

void CheckLatestVersion(TVmUpdater& updater, const TPlatform& platform, const std::string& baseUrl,
                        IUpdateHost& host) {
  const std::string header = UpdatePageHeader("software version");
  host.ShowPage(header + "Checking if there's a new version...");
  WaitProcessingMessages(*platform.Ui, *platform.Clock, 100);
  const TFetchTextResult fetched = FetchText(*platform.Http, "/?op=get_ver", baseUrl);
  // Called after a failed fetch too: LoadAnswer drops the previous answer, so a file name from an
  // earlier check is not offered again.
  updater.LoadAnswer(fetched.Text, fetched.Failed);
  std::string page;
  if (updater.HasError()) {
    page = header + updater.ChildText("error") + kBackLink;
  } else if (updater.IsNewerAvailable()) {
    // Running 3.1.29 with "win/vlm_3_1_30.exe" as the latest file compares 3.1.29 with 3.1.30 and
    // lands here; an equal or older server version goes to the last branch.
    page = header +
           "There is a new version of this software available:" + "<p>You are running version " +
           updater.CurrentVersion + "<p>The latest version is " + updater.LatestVersion();
    if (updater.SystemInstall)
      page += std::string("<p>") + kPackageManagerUpdates + kBackLink;
    else
      page +=
          "<h3><a href=\"cmd:update=download_latest\">Click here to start the automatic "
          "update</a></h3>(The latest version will be downloaded now and installed automatically "
          "the next time you start the program)";
  } else {
    page = header + "It's all good, you are running the latest version: " + updater.CurrentVersion +
           kBackLink;
  }
  host.ShowPage(page);
}

bool DownloadLatest(TVmUpdater& updater, const TPlatform& platform, const std::string& baseUrl,
                    IUpdateHost& host) {
  const std::string header = UpdatePageHeader("software download");
  // Tested again although the check page gives such an install no download link, so the refusal
  // holds however this function is reached.
  if (updater.SystemInstall) {
    host.ShowPage(header + kPackageManagerUpdates + kBackLink);
    return false;
  }
  host.ShowPage(header + "Downloading...");
  WaitProcessingMessages(*platform.Ui, *platform.Clock, 100);
  const TFetchResult fetched =
      TransferProgramFile(platform, updater.DownloadAddress(), baseUrl, host);
  // Body is never null, even after a failure. A short error page sent with status 200 stops here,
  // before the signature is looked at; exactly 100000 bytes pass.
  if (fetched.Failed || fetched.Body->Size() < kMinProgramFileSize) {
    host.ShowPage(header +
                  "Sorry, there was a problem with the download, check your internet connection "
                  "or try later.");
    return false;
  }
  // The updater must still hold the answer that gave the address, since the file's version has to
  // agree with LatestVersion().
  const TStoredProgram stored = updater.SaveDownloadedProgram(*fetched.Body);
  if (!stored) {
    host.ShowPage(header + "Sorry, there was a problem with the download: " + stored.Reason + "." +
                  kBackLink);
    return false;
  }
  host.ShowPage(header +
                "Done! <p>The latest version has been downloaded. <p>The program will update "
                "itself " +
                " automatically the next time you start it." + kBackLink +
                "<h3><a href=\"cmd:upgrade_now\">Restart the program and update "
                "immediately</a>.</h3>");
  return true;
}
