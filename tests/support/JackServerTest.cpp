/*
 * Starts a private server, connects a client through the environment that Start() sets, then
 * checks that no client opens after Stop(), with JackNoStartServer keeping libjack from launching
 * a server itself.
 */
#include "support/JackServer.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

namespace {

TEST(JackServer, StartsConnectsAndStops) {
    kestrel::test::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    jack_status_t status;
    jack_client_t* c = jack_client_open("t", JackNoStartServer, &status);
    ASSERT_NE(c, nullptr);
    jack_client_close(c);
    server.Stop();
    EXPECT_FALSE(server.Running());
    c = jack_client_open("t", JackNoStartServer, &status);
    EXPECT_EQ(c, nullptr);
    if (c)
        jack_client_close(c);
}

} // namespace
