// Makes a chain run into the spot where its head was destroyed: the head dies at once, its node
// keeps moving forward at the crowd's speed, the followers keep trailing it and each dies on
// reaching the head's z; when all are dead they are restored and returned to the ball pool.
// Self-contained: nothing else in the game attaches it yet.
#pragma once
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

class Ball;

class BallDestroy : public engine::Component {
public:
    using BallList = std::vector<engine::Ref<Ball>>;

    // followingBalls: the head's followers in chain order. The list is shared with the caller,
    // not copied. Call before the component's first Update.
    void Init(std::shared_ptr<BallList> followingBalls);
    void Update() override;

    const std::shared_ptr<BallList>& FollowingBalls() const { return _followingBalls; }
    float CollisionZ() const { return _collisionZ; }

private:
    std::shared_ptr<BallList> _followingBalls = std::make_shared<BallList>();
    float _collisionZ = 0.0f;
};
