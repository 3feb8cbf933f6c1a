#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// Sound records and a master volume. There is no audio output: Play and
// StopAll do nothing.
class SoundPlayer {
public:
    struct Sound {
        std::string id;
        std::string name;
        float volume = 1.0f;
        float pitch = 1.0f;
        bool loop = false;
    };

    // Stores a copy under the record's own id, the empty id included.
    void Register(const Sound& sound);
    void Play(const std::string& id);
    void StopAll();
    // Limited to [0, 1]; NaN counts as 1.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return masterVolume; }
    std::vector<Sound> List() const;

private:
    std::unordered_map<std::string, Sound> records;
    float masterVolume = 1.0f;
};

}  // namespace Game
