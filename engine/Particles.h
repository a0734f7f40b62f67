// CPU particle bursts: a system emits its burst on Play and moves its particles every frame; its
// renderer draws them as instanced meshes, tinted by its property block. Particles draw from
// their own generator, never from engine::Random, so effects do not change the game's draws.
#pragma once
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Render.h"

namespace engine {

class ParticleSystem : public Component {
public:
    struct MainModule {
        float duration = 1.0f;
        bool loop = false;
        float startLifetime = 0.8f;
        float startSpeed = 4.0f;
        float startSize = 0.25f;
        Color startColor{1.0f};  // one constant colour
        float gravityModifier = 1.0f;
        int maxParticles = 64;
        bool playOnAwake = false;
    };
    MainModule main;
    int burstCount = 20;
    float shapeRadius = 0.1f;

    struct Particle {
        glm::vec3 position;
        glm::vec3 velocity;
        float age;
        float lifetime;
        float size;
        Color color;
    };

    void Play();
    void Stop();
    // Removes every live particle (a stopped system stays stopped).
    void Clear();
    // From Play until the duration has passed and the last particle has died.
    bool IsPlaying() const;
    size_t ParticleCount() const { return _particles.size(); }
    const std::vector<Particle>& Particles() const { return _particles; }

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void BuiltAhead() override;

private:
    size_t Room() const { return static_cast<size_t>(main.maxParticles > 0 ? main.maxParticles : 0); }
    float Next();  // fraction in [0, 1)
    void Emit(int count);
    std::vector<Particle> _particles;
    float _time = 0.0f;
    bool _playing = false;
    uint32_t _rng = 0x9e3779b9u;
};

// Draws the particles of the system on the same node; the block's "_BaseColor" (or "_Color")
// multiplies their start colour.
class ParticleSystemRenderer : public Renderer {
public:
    ParticleSystemRenderer();
    const std::shared_ptr<const Mesh>& GetMesh() const { return _mesh; }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { _mesh = std::move(mesh); }
    // Colour of particles drawn with `start` as their own colour.
    Color Tint() const;

private:
    friend struct ParticleRendererRegistration;
    std::shared_ptr<const Mesh> _mesh;
};

}  // namespace engine
