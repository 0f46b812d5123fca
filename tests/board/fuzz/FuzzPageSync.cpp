// Page announcements from the class: the follower reads them against a fake view and host, and a
// completed load on the speaker's side is announced from whatever the view then shows.
#include "../PageSyncFakes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFakePageView view;
    CFakePageSyncHost host;
    host.context.role = UserRoleStudent;
    host.context.loginName = "teacher";
    host.context.fileServerUrl = "http://127.0.0.1/Tempdir/";
    host.context.receiveDir = "/nonexistent-orvanta-fuzz/recv";
    CPageSync sync(view, host);
    sync.FollowRemotePage(data, size);
    sync.OnNavigateComplete(view.Location(), "PPTSld");
    host.RunScheduled();
    host.context.speaker = true;
    sync.OnNavigateComplete(view.Location(), "");
    sync.SendCurrentPageTo(1);
    return 0;
}
