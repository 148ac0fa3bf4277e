/*
 * Checks the path of a message from publisher to client: a bounded queue for each client, the bus
 * that puts batches into those queues, and direct replies to a single client. Publishing does not
 * wait for slow clients, so a subscriber whose queue is full is removed, and its reader gets what
 * was already queued and then sees the end. Messages are shared by reference, which lets clients
 * also share the encoded WebSocket frame.
 */
#include "corvane/web/event_bus.hpp"
#include "corvane/web/ws_frame.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace corvane::web {
namespace {

using namespace std::chrono_literals;

// Stops at the first status that is not a message, so an empty queue and a closed one look the
// same. Tests that care about the difference call recv_for themselves.
std::vector<std::string> drain(QueueReceiver& r) {
    std::vector<std::string> out;
    Message m;
    while (r.try_recv(m) == RecvStatus::Message) out.push_back(*m);
    return out;
}

std::vector<Message> batch(std::initializer_list<const char*> texts) {
    std::vector<Message> out;
    for (const char* t : texts) out.push_back(make_message(t));
    return out;
}

TEST(ClientQueue, PutNeverWaitsAndFailsWhenFullOrReceiverGone) {
    auto q = make_client_queue(2);
    EXPECT_TRUE(q.sender.try_put(make_message("a")));
    EXPECT_TRUE(q.sender.try_put(make_message("b")));
    EXPECT_FALSE(q.sender.try_put(make_message("c")));
    EXPECT_EQ(drain(q.receiver), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(q.sender.try_put(make_message("d")));
    q.receiver.reset();
    // One place is still free here, as `d` is the sole message waiting; the put fails because
    // nobody can read it.
    EXPECT_FALSE(q.sender.try_put(make_message("e")));
}

TEST(ClientQueue, ClosedForReaderOnlyWhenEverySenderIsGoneAndQueueEmpty) {
    auto q = make_client_queue();
    // A copied sender keeps the queue open by itself, so closing needs both to be reset.
    QueueSender second = q.sender;
    ASSERT_TRUE(q.sender.try_put(make_message("x")));
    q.sender.reset();
    Message m;
    // The message outlives the sender that put it; what is queued is delivered before any end is
    // reported.
    EXPECT_EQ(q.receiver.recv_for(10ms, m), RecvStatus::Message);
    EXPECT_EQ(q.receiver.recv_for(10ms, m), RecvStatus::TimedOut);  // `second` still lives
    second.reset();
    EXPECT_EQ(q.receiver.recv_for(10ms, m), RecvStatus::Closed);
}

TEST(ClientQueue, WaitingReaderWakesOnPutAndOnLastSenderGone) {
    auto q = make_client_queue();
    // The sender is moved and not copied: a sender left in the test would keep the queue open, and
    // the second receive would wait its full five seconds. The thread's copy goes away as the
    // thread ends, which closes the queue.
    std::thread t([s = std::move(q.sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        s.try_put(make_message("late"));
        std::this_thread::sleep_for(20ms);
    });
    Message m;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(q.receiver.recv_for(5s, m), RecvStatus::Message);
    EXPECT_EQ(*m, "late");
    EXPECT_EQ(q.receiver.recv_for(5s, m), RecvStatus::Closed);
    // Well below the five seconds allowed to each receive, so both must have been woken and not
    // have timed out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    t.join();
}

TEST(EventBus, PublishesEveryBatchInOrderToEverySubscriberSharingOneText) {
    EventBus bus;
    auto a = event_bus_subscribe(bus);
    auto b = event_bus_subscribe(bus);
    auto msgs = batch({"1", "2", "3"});
    event_bus_publish(bus, msgs);
    event_bus_publish(bus, batch({"4"}));
    Message m;
    ASSERT_EQ(a.receiver.try_recv(m), RecvStatus::Message);
    EXPECT_EQ(m.get(), msgs[0].get());  // one text, shared by reference
    EXPECT_EQ(drain(a.receiver), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(drain(b.receiver), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(bus.subscriber_count(), 2u);
}

TEST(EventBus, FullSubscriberIsRemovedAtFirstMisfitAndGetsNothingLater) {
    EventBus bus;
    // With room for three, `a` and `b` leave one place; `c` takes it and `d` fails, which removes
    // the subscriber. `e` and `f` are then not offered to it, so its reader sees an unbroken start
    // of the sequence and no gap.
    auto slow = event_bus_subscribe(bus, 3);
    auto fast = event_bus_subscribe(bus, 100);
    event_bus_publish(bus, batch({"a", "b"}));
    event_bus_publish(bus, batch({"c", "d", "e"}));  // "d" does not fit the slow one
    event_bus_publish(bus, batch({"f"}));
    EXPECT_EQ(bus.subscriber_count(), 1u);
    EXPECT_EQ(drain(fast.receiver), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(drain(slow.receiver), (std::vector<std::string>{"a", "b", "c"}));
    // The dropped client's stream ends even though it still holds a sender of its own.
    Message m;
    EXPECT_EQ(slow.receiver.recv_for(10ms, m), RecvStatus::Closed);
    EXPECT_TRUE(slow.sender);  // a reply can still be put, but the reader is finished with
}

TEST(EventBus, SubscriberWhoseReceiverIsGoneLeavesAtNextPublish) {
    EventBus bus;
    auto gone = event_bus_subscribe(bus);
    auto stays = event_bus_subscribe(bus);
    // The bus does not notice this at once. It finds out when a put fails, which is why the count
    // stays at two until a batch with a message in it is published.
    gone.receiver.reset();
    EXPECT_EQ(bus.subscriber_count(), 2u);
    event_bus_publish(bus, batch({}));  // an empty batch does nothing
    EXPECT_EQ(bus.subscriber_count(), 2u);
    event_bus_publish(bus, batch({"x"}));
    EXPECT_EQ(bus.subscriber_count(), 1u);
    EXPECT_EQ(drain(stays.receiver), (std::vector<std::string>{"x"}));
}

TEST(EventBus, ConcurrentBatchesNeverInterleaveInAQueue) {
    EventBus bus;
    // Nothing is read until the publishers have finished, so the default queue must hold all 4 x
    // 200 x 2 = 1600 messages; otherwise the bus would drop the subscriber midway.
    auto sub = event_bus_subscribe(bus);
    std::vector<std::thread> publishers;
    publishers.reserve(4);
    for (int p = 0; p < 4; ++p)
        publishers.emplace_back([&bus, p] {
            for (int i = 0; i < 200; ++i) {
                std::string tag = std::to_string(p);
                event_bus_publish(bus, {make_message(tag + "a"), make_message(tag + "b")});
            }
        });
    for (auto& t : publishers) t.join();
    auto got = drain(sub.receiver);
    ASSERT_EQ(got.size(), 1600u);
    // Each batch is one pair, so stepping by two must find the same publisher digit twice, with
    // `a` before `b`. Another publisher's message inside a batch would break a pair.
    for (size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i][0], got[i + 1][0]);
        EXPECT_EQ(got[i][1], 'a');
        EXPECT_EQ(got[i + 1][1], 'b');
    }
}

TEST(PublishReply, KeysSortedDataOnlyWhenNotNullNothingForNullId) {
    struct Case {
        nlohmann::json id;
        nlohmann::json data;
        const char* want;  // nullptr: nothing sent
    };
    // A null id means that the client asked for no reply. The id goes back with its JSON type
    // intact, so 7 and "7" stay different. Keys come out sorted because nlohmann::json keeps
    // objects in an ordered map.
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {7, nullptr, R"({"cmd":"host","id":7,"ok":true,"text":"","type":"reply"})"},
        {"7", nullptr, R"({"cmd":"host","id":"7","ok":true,"text":"","type":"reply"})"},
        {7, {{"b", 1}, {"a", 2}}, R"({"cmd":"host","data":{"a":2,"b":1},"id":7,"ok":true,"text":"","type":"reply"})"},
    };
    for (const Case& c : cases) {
        auto q = make_client_queue();
        publish_reply(q.sender, c.id, "host", true, "", c.data);
        auto got = drain(q.receiver);
        if (!c.want) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], c.want);
        }
    }
    auto q = make_client_queue();
    publish_reply(q.sender, 3, "tune", false, "demo: not \"taken\"");
    EXPECT_EQ(
        drain(q.receiver),
        (std::vector<std::string>{R"({"cmd":"tune","id":3,"ok":false,"text":"demo: not \"taken\"","type":"reply"})"}));
}

TEST(PublishReply, FullQueueDropsReplySilently) {
    auto q = make_client_queue(1);
    ASSERT_TRUE(q.sender.try_put(make_message("x")));
    // publish_reply returns nothing to the caller, so the unchanged queue is the evidence that the
    // reply was dropped.
    publish_reply(q.sender, 1, "host", true, "");
    EXPECT_EQ(drain(q.receiver), (std::vector<std::string>{"x"}));
}

// Every /ws client of a published message sends the one frame encoded for it:
// clients that took the message from their queues at the same moment, on their
// own threads, get the same bytes at the same address; the messages span the
// three lengths of a frame header.
TEST(EventBus, EveryClientSendsTheOneFrameEncodedForAMessage) {
    EventBus bus;
    constexpr int kClients = 6;
    std::vector<QueueEnds> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) clients.push_back(event_bus_subscribe(bus));
    // A WebSocket header holds lengths up to 125 directly, uses 16 more bits up to 65535 and 64
    // bits beyond that; 2, 200 and 70000 bytes cover the three.
    const std::vector<Message> sent = {make_message("{}"), make_message(std::string(200, 'x')),
                                       make_message(std::string(70'000, 'y'))};
    event_bus_publish(bus, sent);

    // Each thread fills its own inner vector, so no lock is needed. The stored addresses stay
    // valid after a thread lets go of its message because `sent` still holds it.
    std::vector<std::vector<const std::string*>> frames(kClients);
    std::vector<std::thread> writers;
    writers.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        writers.emplace_back([&, i] {
            Message m;
            while (clients[i].receiver.try_recv(m) == RecvStatus::Message) frames[i].push_back(&m->ws_frame());
        });
    }
    for (auto& t : writers) t.join();
    for (const auto& f : frames) ASSERT_EQ(f.size(), sent.size());
    for (size_t k = 0; k < sent.size(); ++k) {
        EXPECT_EQ(*frames[0][k], encode_ws_frame(ws_op::kText, *sent[k])) << k;
        // Compares addresses, not contents: equal bytes in separate copies would fail.
        for (int i = 1; i < kClients; ++i) EXPECT_EQ(frames[i][k], frames[0][k]) << "client " << i << ", message " << k;
    }
}

}  // namespace
}  // namespace corvane::web
