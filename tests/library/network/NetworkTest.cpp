// The socket layer's entry points answer as a layer that was never started.
#include <gtest/gtest.h>

#include "Library/Main/ZaZorovez.h"

using namespace RaZod;

TEST(NetworkTest, EveryEntryAnswersNotStarted) {
    EXPECT_EQ(AcceptNetWork(), -1);
    for (int handle : {0, 1, -1, 0x28000001}) {
        EXPECT_EQ(RecvSocket(handle), -1) << handle;
        EXPECT_EQ(SendSocket(handle), -1) << handle;
    }
    EXPECT_EQ(Network_ProcessMessages(0), 0);
    EXPECT_EQ(Network_ProcessMessages(1), 0);
    EXPECT_EQ(Network_ReportError(nullptr, WM_NETWORK_SOCKET, 5, 1, 10054), 0);
    EXPECT_EQ(Network_Terminate(), 0);
    EXPECT_EQ(WM_NETWORK_SOCKET, 0x505u);
}
