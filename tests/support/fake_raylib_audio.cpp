// The stand-in's audio device and streams. No sound is made: a stream keeps its format,
// volume, play state and callback, and pull_audio() runs the callback as the device would.
#include <array>
#include <atomic>

#include "support/fake_raylib.h"

namespace fake {
namespace {

struct Audio {
    bool device_ready = false;
    int streams_made = 0;                     // numbers given out since reset()
    std::array<StreamState, MAX_STREAMS> streams{};
};

Audio& audio() {
    static Audio instance;
    return instance;
}

// The callbacks apart from the rest, so that pull_audio() can read them from another thread.
std::array<std::atomic<AudioCallback>, MAX_STREAMS> g_callbacks{};

// Each stream's buffer pointer is the address of its token; the client only carries it.
std::array<unsigned char, MAX_STREAMS> g_buffer_tokens{};

rAudioBuffer* buffer_of(int number) {
    return reinterpret_cast<rAudioBuffer*>(&g_buffer_tokens[static_cast<size_t>(number - 1)]);
}

// The stand-in's number of a stream, or 0 for one it did not make.
int number_of(const AudioStream& stream) {
    for (int n = 1; n <= audio().streams_made; n++) {
        if (stream.buffer == buffer_of(n)) return n;
    }
    return 0;
}

StreamState* slot(int number) {
    return number > 0 ? &audio().streams[static_cast<size_t>(number - 1)] : nullptr;
}

// Records a call on a stream and gives the stream's state when it is loaded. A stream the
// stand-in never made (a zero AudioStream) is ignored as raylib ignores it; a stream that was
// unloaded is misuse.
struct StreamCall {
    Call& call;
    StreamState* state;  // null unless the stream is loaded
};

StreamCall stream_call(Fn fn, const AudioStream& stream) {
    int number = number_of(stream);
    Call& c = detail::record(fn);
    c.stream = number;
    StreamState* s = slot(number);
    if (s != nullptr && !s->loaded) {
        detail::note_misuse("%s on stream %d after UnloadAudioStream", name(fn), number);
        s = nullptr;
    }
    return {c, s};
}

}  // namespace

bool audio_device_ready() { return audio().device_ready; }

const StreamState* stream(int number) {
    return number >= 1 && number <= audio().streams_made ? slot(number) : nullptr;
}

void set_streams_playing(bool playing) {
    for (int n = 1; n <= audio().streams_made; n++) {
        StreamState* s = slot(n);
        if (!s->loaded) continue;
        s->playing = playing;
        s->paused = false;
    }
}

bool pull_audio(unsigned int frames, int16_t* out) {
    for (int i = MAX_STREAMS - 1; i >= 0; i--) {
        AudioCallback callback = g_callbacks[static_cast<size_t>(i)].load();
        if (callback != nullptr) {
            callback(out, frames);
            return true;
        }
    }
    return false;
}

namespace detail {

void clear_audio() {
    audio() = Audio{};
    for (std::atomic<AudioCallback>& c : g_callbacks) c.store(nullptr);
}

}  // namespace detail
}  // namespace fake

using fake::Call;
using fake::Fn;
using fake::StreamState;
using fake::detail::note_misuse;
using fake::detail::record;

// ---- raylib: device -----------------------------------------------------------------------

void InitAudioDevice(void) {
    record(Fn::InitAudioDevice);
    fake::audio().device_ready = true;
}

void CloseAudioDevice(void) {
    record(Fn::CloseAudioDevice);
    if (!fake::audio().device_ready) note_misuse("CloseAudioDevice without an open device");
    fake::audio().device_ready = false;
}

bool IsAudioDeviceReady(void) { return fake::audio().device_ready; }

void SetMasterVolume(float volume) { record(Fn::SetMasterVolume).volume = volume; }

// ---- raylib: streams ----------------------------------------------------------------------

AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize,
                            unsigned int channels) {
    fake::Audio& a = fake::audio();
    AudioStream stream{};
    int number = 0;
    if (!a.device_ready) {
        note_misuse("LoadAudioStream before InitAudioDevice");
    } else if (a.streams_made == fake::MAX_STREAMS) {
        note_misuse("LoadAudioStream: more than %d streams", fake::MAX_STREAMS);
    } else {
        number = ++a.streams_made;
        StreamState* s = fake::slot(number);
        *s = StreamState{true, sampleRate, sampleSize, channels, nullptr, 1.0f, false, false};
        stream = {fake::buffer_of(number), nullptr, sampleRate, sampleSize, channels};
    }
    Call& c = record(Fn::LoadAudioStream);
    c.stream = number;
    c.sample_rate = sampleRate;
    c.sample_size = sampleSize;
    c.channels = channels;
    return stream;
}

// After this the callback is never called again, as with raylib's device.
void UnloadAudioStream(AudioStream stream) {
    StreamState* s = fake::stream_call(Fn::UnloadAudioStream, stream).state;
    if (s == nullptr) return;
    s->loaded = false;
    s->playing = false;
    fake::g_callbacks[static_cast<size_t>(fake::number_of(stream) - 1)].store(nullptr);
}

bool IsAudioStreamValid(AudioStream stream) {
    return stream.buffer != nullptr && stream.sampleRate > 0 && stream.sampleSize > 0 &&
           stream.channels > 0;
}

void SetAudioStreamCallback(AudioStream stream, AudioCallback callback) {
    auto [c, s] = fake::stream_call(Fn::SetAudioStreamCallback, stream);
    c.callback = callback;
    if (s == nullptr) return;
    s->callback = callback;
    fake::g_callbacks[static_cast<size_t>(fake::number_of(stream) - 1)].store(callback);
}

void SetAudioStreamVolume(AudioStream stream, float volume) {
    auto [c, s] = fake::stream_call(Fn::SetAudioStreamVolume, stream);
    c.volume = volume;
    if (s != nullptr) s->volume = volume;
}

void PlayAudioStream(AudioStream stream) {
    StreamState* s = fake::stream_call(Fn::PlayAudioStream, stream).state;
    if (s == nullptr) return;
    s->playing = true;
    s->paused = false;
}

void StopAudioStream(AudioStream stream) {
    StreamState* s = fake::stream_call(Fn::StopAudioStream, stream).state;
    if (s == nullptr) return;
    s->playing = false;
    s->paused = false;
}

void PauseAudioStream(AudioStream stream) {
    StreamState* s = fake::stream_call(Fn::PauseAudioStream, stream).state;
    if (s != nullptr) s->paused = true;
}

void ResumeAudioStream(AudioStream stream) {
    StreamState* s = fake::stream_call(Fn::ResumeAudioStream, stream).state;
    if (s != nullptr && s->playing) s->paused = false;
}

bool IsAudioStreamPlaying(AudioStream stream) {
    const StreamState* s = fake::slot(fake::number_of(stream));
    return s != nullptr && s->loaded && s->playing && !s->paused;
}
