#include "game/SoundPlayer.h"

#include "game/RecordMap.h"

namespace Game {

void SoundPlayer::Register(const Sound& sound) {
    Sound copy = sound;
    records[copy.id] = std::move(copy);
}

void SoundPlayer::Play(const std::string& /*id*/) {}

void SoundPlayer::StopAll() {}

void SoundPlayer::SetMasterVolume(float volume) {
    // Written so that NaN, which compares false, lands on 1.
    if (!(volume < 1.0f)) {
        masterVolume = 1.0f;
    } else if (volume > 0.0f) {
        masterVolume = volume;
    } else {
        masterVolume = 0.0f;
    }
}

std::vector<SoundPlayer::Sound> SoundPlayer::List() const { return ListRecords(records); }

}  // namespace Game
