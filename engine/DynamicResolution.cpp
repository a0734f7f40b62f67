// Frame-interval windows to a resolution scale (see the header).
#include "engine/DynamicResolution.h"

#include <algorithm>
#include <cmath>

namespace engine {

float DynamicResolution::OnFrame(double intervalMs) {
    if (!(intervalMs > 0.0)) return _scale;
    // The rate counts every frame; the scale only those that say something about the load.
    _rateSum += intervalMs;
    ++_rateFrames;
    if (_rateSum >= _s.windowMs) {
        _fps = 1000.0 * _rateFrames / _rateSum;
        _rateSum = 0.0;
        _rateFrames = 0;
    }
    if (intervalMs > _s.stallMs) return _scale;
    _sum += intervalMs;
    ++_frames;
    _clock += intervalMs;
    if (_sum < _s.windowMs) return _scale;
    const double average = _sum / _frames;
    _sum = 0.0;
    _frames = 0;

    if (average > _s.slowMs) {
        if (_scale > _s.minScale) {
            // The world's cost goes with its pixels, the square of the scale.
            const double factor = std::clamp(std::sqrt(_s.budgetMs / average), 0.6, 0.93);
            // A drop soon after the last one means the hold was too short.
            _hold = _clock - _lastDrop < _hold + 4.0 * _s.windowMs ? std::min(_hold * 2.0, _s.maxHoldMs) : _s.holdMs;
            _ceiling = _scale;
            _ceilingUntil = _clock + _hold;
            _lastDrop = _clock;
            // A step up that ran slow goes back to where it came from, which held.
            _scale = _raisedFrom > 0.0f ? _raisedFrom : std::max(_s.minScale, static_cast<float>(_scale * factor));
        }
        _raisedFrom = 0.0f;
    } else if (average < _s.fastMs && _scale < 1.0f) {
        float next = std::min(1.0f, _scale * _s.raise);
        // While held, at most one step under the scale that ran slow: scales just under it
        // would likely run slow too.
        if (_clock < _ceilingUntil) next = std::min(next, _ceiling / _s.raise);
        _raisedFrom = 0.0f;
        if (next > _scale) {
            _raisedFrom = _scale;
            _scale = next;
        }
    }
    return _scale;
}

}  // namespace engine
