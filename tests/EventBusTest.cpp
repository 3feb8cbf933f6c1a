/*
 * Checks the order, lifetime and failure behaviour of event subscriptions. Each test subscribes
 * handlers made by a shared recorder, fires events and compares the recorded strings, so one
 * comparison covers which handlers ran, in what order and with which arguments.
 */
#include "game/EventBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Game::EventBus;

namespace {

// Records every call as "tag:event:payload".
struct Log {
    std::vector<std::string> calls;
    // The handler holds a pointer to this Log and its own copy of the tag, so the Log must stay in
    // place for as long as the handler can be called.
    EventBus::Handler Make(const std::string& tag) {
        return [this, tag](const std::string& event, const std::string& payload) {
            calls.push_back(tag + ":" + event + ":" + payload);
        };
    }
};

}  // namespace

TEST(EventBus, FireCallsHandlersInSubscriptionOrder) {
    EventBus bus;
    Log log;
    bus.Subscribe("hit", log.Make("first"));
    bus.Subscribe("hit", log.Make("second"));
    bus.Subscribe("other", log.Make("other"));
    // One handler subscribed twice is not merged: each "hit" runs it twice, making four calls per
    // Fire.
    const EventBus::Handler same = log.Make("twice");
    bus.Subscribe("hit", same);
    bus.Subscribe("hit", same);

    bus.Fire("hit", "42");
    // An empty payload is still delivered; its record just ends in the colon.
    bus.Fire("hit", "");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first:hit:42", "second:hit:42", "twice:hit:42",
                                                   "twice:hit:42", "first:hit:", "second:hit:",
                                                   "twice:hit:", "twice:hit:"}));
}

TEST(EventBus, FireOfAbsentOrUnsubscribedEventDoesNothing) {
    EventBus bus;
    Log log;
    // Firing or unsubscribing a name without subscribers must be harmless.
    bus.Fire("nobody", "x");
    bus.Subscribe("e", log.Make("old"));
    bus.Unsubscribe("e");
    bus.Unsubscribe("never");
    bus.Fire("e", "x");
    EXPECT_TRUE(log.calls.empty());

    // A new subscription starts a fresh list.
    bus.Subscribe("e", log.Make("new"));
    bus.Fire("e", "y");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"new:e:y"}));
}

TEST(EventBus, EmptyHandlerStopsFireWithBadFunctionCall) {
    EventBus bus;
    Log log;
    bus.Subscribe("e", log.Make("first"));
    bus.Subscribe("e", EventBus::Handler{});
    bus.Subscribe("e", log.Make("third"));

    // Calling an empty std::function throws. "first" has already run by then, and "third" is not
    // reached.
    EXPECT_THROW(bus.Fire("e", "p"), std::bad_function_call);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first:e:p"}));
    // The bus is unchanged: the next Fire stops at the same place.
    EXPECT_THROW(bus.Fire("e", "q"), std::bad_function_call);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first:e:p", "first:e:q"}));

    // Dropping the event removes the empty handler too, so Fire no longer throws and the log stays
    // at two records.
    bus.Unsubscribe("e");
    EXPECT_NO_THROW(bus.Fire("e", "r"));
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(EventBus, HandlerMayFireAndSubscribeOtherEvents) {
    EventBus bus;
    Log log;
    bus.Subscribe("chain", [&](const std::string&, const std::string& payload) {
        // Growing the map of events must not disturb the list being walked.
        for (int i = 0; i < 64; ++i) {
            bus.Subscribe("filler" + std::to_string(i), log.Make("filler"));
        }
        // This nested Fire finishes before the outer one moves on, so "leaf" is recorded ahead of
        // "after". The fillers are never fired and leave no record.
        bus.Fire("leaf", payload + "!");
    });
    bus.Subscribe("chain", log.Make("after"));
    bus.Subscribe("leaf", log.Make("leaf"));
    bus.Fire("chain", "go");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"leaf:leaf:go!", "after:chain:go"}));
}
