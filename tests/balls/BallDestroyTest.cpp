// Debris of a chain: the head dies at once and runs on at the crowd's speed, followers die in
// chain order at the head's z, and the whole chain goes back to the pool in one frame.
#include "balls/BallDestroy.h"

#include "support/GameScene.h"

namespace {
// Each test lays a chain with MakeChain, may alter its followers, then starts the debris with Init
// and steps frames until the chain is back in the pool. The pointers below stay null until
// MakeChain has run.
class BallDestroyTest : public gametest::GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        Build();
        Step();
    }
    // A head at z = 10 and n followers trailing it one BallsDistance apart.
    void MakeChain(int n) {
        head = &pm->GetBall();
        head->GetNode().SetPosition({0, 0.5f, 10});
        head->Init(nullptr, false, head->GetNode().Position(), 0);
        followers = std::make_shared<BallDestroy::BallList>();
        Ball* owner = head;
        for (int i = 1; i <= n; ++i) {
            Ball& b = pm->GetBall();
            b.GetNode().SetPosition({0, 0.5f, 10.0f - static_cast<float>(i) * tuning->BallsDistance});
            // Each ball is owned by the one before it, so follower i starts i gaps behind the
            // head, in the same order as the list.
            b.Init(owner, false, b.GetNode().Position(), 0);
            followers->push_back(&b);
            owner = &b;
        }
        debris = &head->GetNode().AddComponent<BallDestroy>();
    }
    // Counts only bursts still active at the moment of the call, so a total over several deaths
    // needs the earlier bursts to be still showing.
    int ActiveBursts() const {
        int n = 0;
        for (engine::Node* c : pm->References.DestroyFXPool->GetNode().Children()) n += c->ActiveSelf();
        return n;
    }
    // Being inactive is not enough: the killed flag must be cleared and the visual and collider
    // switched on again, ready for the next use.
    static bool Restored(Ball& b) {
        return !b.GetNode().ActiveSelf() && !b.Killed() && b.Visual()->ActiveSelf() &&
               b.GetComponent<engine::SphereCollider>()->Enabled();
    }

    Ball* head = nullptr;
    std::shared_ptr<BallDestroy::BallList> followers;
    BallDestroy* debris = nullptr;
};

TEST_F(BallDestroyTest, EmptyChainReturnsTheHeadOnTheFirstUpdate) {
    MakeChain(0);
    debris->Init(followers);
    EXPECT_TRUE(head->Killed());
    EXPECT_EQ(debris->FollowingBalls(), followers) << "the caller's list is shared, not copied";
    EXPECT_FLOAT_EQ(debris->CollisionZ(), 10.0f);
    Step();
    EXPECT_TRUE(Restored(*head));
}

TEST_F(BallDestroyTest, FollowersDieInChainOrderAndTheChainReturnsTogether) {
    MakeChain(3);
    debris->Init(followers);
    EXPECT_EQ(ActiveBursts(), 1);
    // -1 means not yet seen dead.
    std::vector<int> diedAt(3, -1);
    int frame = 0;
    const float z0 = head->GetNode().Position().z;
    // The cap makes a chain that never returns fail the assertion below instead of looping
    // forever.
    while (head->GetNode().ActiveSelf() && frame < 120) {
        ++frame;
        Step();
        // On the return frame the balls are already reset, so neither position nor Killed() can be
        // checked any more.
        if (!head->GetNode().ActiveSelf()) break;
        EXPECT_NEAR(head->GetNode().Position().z, z0 + tuning->BaseSpeed * gametest::kDt * frame, 1e-3f);
        for (size_t i = 0; i < 3; ++i) {
            Ball& b = *(*followers)[i];
            if (b.Killed() && diedAt[i] < 0) {
                diedAt[i] = frame;
                EXPECT_GE(b.GetNode().Position().z, 10.0f) << "dies only on reaching the head's z";
            }
        }
    }
    ASSERT_LT(frame, 120);
    EXPECT_GT(diedAt[0], 0);
    // As diedAt[0] is positive, this also proves that the second follower was seen dead, since -1
    // would fail.
    EXPECT_LT(diedAt[0], diedAt[1]);
    EXPECT_LT(diedAt[2], 0) << "the last one dies in the very frame the chain is returned";
    EXPECT_EQ(ActiveBursts(), 4) << "one destroy burst for each of the four balls";
    EXPECT_TRUE(Restored(*head));
    for (auto& b : *followers) EXPECT_TRUE(Restored(*b));
}

TEST_F(BallDestroyTest, AFollowerDeadBeforeInitCountsAsDead) {
    MakeChain(1);
    (*followers)[0]->Die();
    debris->Init(followers);
    // With no living follower left to wait for, one frame is enough, as for an empty chain.
    Step();
    EXPECT_TRUE(Restored(*head));
    EXPECT_TRUE(Restored(*(*followers)[0]));
}
}  // namespace
