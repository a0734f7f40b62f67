// Particle bursts simulated on the CPU in Update; the particle array is reserved once, so a burst
// allocates nothing after the first.
#include "engine/Particles.h"

#include <cmath>

#include "engine/MeshShapes.h"
#include "engine/Time.h"

namespace engine {

// Play restarts the clock and emits one burst around the node. Update then advances the clock,
// emits again for a looping system, and moves, shrinks and drops particles in world space. Awake's
// seeding must come before the first Emit, or systems would draw equal numbers. The renderer part
// only supplies mesh and tint, and a static object registers both component types.
void ParticleSystem::Awake() {
    _particles.reserve(Room());
    // A per-system seed: two systems in one place do not burst identically.
    _rng ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4);
}

// A pooled effect's clone: its buffer is taken while the game-over screen waits, not in the frame
// whose pool fill wakes a few dozen of them.
void ParticleSystem::BuiltAhead() { _particles.reserve(Room()); }

void ParticleSystem::OnEnable() {
    if (main.playOnAwake) Play();
}

float ParticleSystem::Next() {
    // xorshift32: cheap, and independent of the game's generator.
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    // The top 24 bits over 2^24: a float holds each such value exactly, so the largest result is
    // 16777215/16777216. Converting all 32 bits could round up to 1.
    return static_cast<float>(_rng >> 8) / 16777216.0f;
}

void ParticleSystem::Emit(int count) {
    const glm::vec3 origin = GetNode().Position();
    // The limit counts particles still alive from earlier bursts: with 50 alive and a limit of 64,
    // a burst of 20 adds 14.
    for (int k = 0; k < count && static_cast<int>(_particles.size()) < main.maxParticles; ++k) {
        // Uniform direction on the sphere.
        const float z = Next() * 2.0f - 1.0f, phi = Next() * 6.2831853f;
        // z lies in [-1, 1), so the root never gets a negative number; z = 0.6 gives r = 0.8.
        const float r = std::sqrt(1.0f - z * z);
        const glm::vec3 dir(r * std::cos(phi), z, r * std::sin(phi));
        Particle p;
        p.position = origin + dir * shapeRadius;
        p.velocity = dir * main.startSpeed * (0.5f + 0.5f * Next());
        p.age = 0.0f;
        p.lifetime = main.startLifetime * (0.75f + 0.25f * Next());
        p.size = main.startSize;
        p.color = main.startColor;
        _particles.push_back(p);
    }
}

void ParticleSystem::Play() {
    _playing = true;
    _time = 0.0f;
    if (_particles.capacity() < static_cast<size_t>(main.maxParticles))
        _particles.reserve(static_cast<size_t>(main.maxParticles));
    Emit(burstCount);
}

void ParticleSystem::Stop() { _playing = false; }

void ParticleSystem::Clear() { _particles.clear(); }

bool ParticleSystem::IsPlaying() const { return _playing || !_particles.empty(); }

void ParticleSystem::Update() {
    const float dt = Time::DeltaTime();
    if (_playing) {
        _time += dt;
        if (_time >= main.duration) {
            if (main.loop) {
                // The overshoot is dropped, so a loop's period is rounded up to whole frames and
                // one Update emits at most one burst.
                _time = 0.0f;
                Emit(burstCount);
            } else {
                _playing = false;
            }
        }
    }
    const glm::vec3 gravity(0.0f, -9.81f * main.gravityModifier, 0.0f);
    // Survivors move down in place, in order; kept never passes i, so no unread particle is
    // overwritten. With 1 and 3 of five dead, 0, 2 and 4 land at 0, 1 and 2.
    size_t kept = 0;
    for (size_t i = 0; i < _particles.size(); ++i) {
        Particle p = _particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) continue;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        // Age is below lifetime here, so the size stays above zero: startSize 0.25 at age 0.2 of
        // 0.8 gives 0.1875.
        p.size = main.startSize * (1.0f - p.age / p.lifetime);
        _particles[kept++] = p;
    }
    _particles.resize(kept);
}

ParticleSystemRenderer::ParticleSystemRenderer() : Renderer(Kind::PARTICLES), _mesh(MeshShapes::Builtin("sphere")) {}

// The block wins over the material, and "_BaseColor" over "_Color"; with no material either, the
// tint is all ones.
Color ParticleSystemRenderer::Tint() const {
    Color c;
    if (_block.TryGetColor("_BaseColor", c) || _block.TryGetColor("_Color", c)) return c;
    return _material ? _material->GetColor() : Color(1.0f);
}

template <class D, class B, class M>
static M D::*AsDerived(M B::*member) {
    // A pointer to an inherited member has the type of the base that declares it; the cast makes
    // it one of D, the class being registered.
    return static_cast<M D::*>(member);
}

// A named struct, so that the renderer can befriend it and let it reach the private _mesh.
struct ParticleRendererRegistration {
    ParticleRendererRegistration() {
        ComponentType<ParticleSystem>("ParticleSystem")
            .Field("duration", &ParticleSystem::main, &ParticleSystem::MainModule::duration)
            .Field("loop", &ParticleSystem::main, &ParticleSystem::MainModule::loop)
            .Field("startLifetime", &ParticleSystem::main, &ParticleSystem::MainModule::startLifetime)
            .Field("startSpeed", &ParticleSystem::main, &ParticleSystem::MainModule::startSpeed)
            .Field("startSize", &ParticleSystem::main, &ParticleSystem::MainModule::startSize)
            .Field("startColor", &ParticleSystem::main, &ParticleSystem::MainModule::startColor)
            .Field("gravityModifier", &ParticleSystem::main, &ParticleSystem::MainModule::gravityModifier)
            .Field("maxParticles", &ParticleSystem::main, &ParticleSystem::MainModule::maxParticles)
            .Field("playOnAwake", &ParticleSystem::main, &ParticleSystem::MainModule::playOnAwake)
            .Field("burstCount", &ParticleSystem::burstCount)
            .Field("shapeRadius", &ParticleSystem::shapeRadius)
            .Method("Play", &ParticleSystem::Play)
            .Method("Clear", &ParticleSystem::Clear);
        ComponentType<ParticleSystemRenderer>("ParticleSystemRenderer")
            .Field("mesh", &ParticleSystemRenderer::_mesh)
            .Field("material", AsDerived<ParticleSystemRenderer>(&ParticleSystemRenderer::_material));
    }
};
namespace {
const ParticleRendererRegistration s_particles;
}

}  // namespace engine
