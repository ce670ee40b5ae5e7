/*
 * Checks how sound files are found by name, how WAV, Ogg Vorbis and Opus bytes become
 * Audio::AudioData, and how the in-memory read callbacks for the compressed formats behave. Inputs
 * are built at run time: WavWriter makes WAV bytes from generated tones, and AudioTest::Encode
 * turns those into compressed files. Most tests are tables of cases run in a loop, where a refusal
 * shows as empty data together with a message in capture_. That log is shared by the cases of a
 * test, so it is cleared before a step whose messages are counted.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "WavWriter.h"
#include "engine/audio/codecs/AudioFile.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/MemoryStream.h"
#include "engine/audio/tests/AudioTestSupport.h"

namespace {

using AudioTest::AudioPakTest;
using WavWriter::WavFile;

// The frame count is per channel, so 16 mono frames of 16-bit samples give 32 bytes of data.
// Header fields not set here keep the defaults of WavFile, which the refusal cases later override
// one by one.
WavFile Tone16File(std::uint32_t rate, int channels, std::uint32_t frames) {
  WavFile file;
  file.sampleRate = rate;
  file.channels = std::uint16_t(channels);
  file.samples = WavWriter::Tone16(440, rate, frames, channels, 0.5);
  return file;
}

// A file at each rate tells which reader decoded it.
std::string WavAt(std::uint32_t rate) { return WavWriter::Write(Tone16File(rate, 1, 64)); }

class LoadAudioFileTest : public AudioPakTest {};

// The sample rate of the result identifies the file that was picked: the Ogg file has 44100, the
// Opus file 48000, and the WAV files use other rates. In the second case both packages hold
// sound/a, and 44100 shows that the package order decided before the codec order did.
TEST_F(LoadAudioFileTest, NameRules) {
  const std::string ogg = AudioTest::Encode(home_.Path(), WavAt(44100), "ogg");
  const std::string opus = AudioTest::Encode(home_.Path(), WavAt(48000), "opus");
  ASSERT_FALSE(ogg.empty());
  ASSERT_FALSE(opus.empty());
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::vector<Files> paks;  // loaded in this order, the first the earliest
    std::string name;
    int rate;  // 0: nothing loads
    std::string logged;
  } cases[] = {
      {"one package: the WAV row wins the tie",
       {{{"sound/a.wav", WavAt(22050)}, {"sound/a.ogg", ogg}}},
       "sound/a",
       22050,
       ""},
      {"the Ogg Vorbis file in an earlier package wins",
       {{{"sound/a.ogg", ogg}}, {{"sound/a.wav", WavAt(22050)}}},
       "sound/a",
       44100,
       ""},
      {"an exact name with a codec's extension",
       {{{"sound/a.wav", WavAt(11025)}, {"sound/a.opus", opus}}},
       "sound/a.wav",
       11025,
       ""},
      {"a WAV name whose Opus file alone exists",
       {{{"sound/b.opus", opus}}},
       "sound/b.wav",
       48000,
       ""},
      {"an extension compared exactly", {{{"sound/e.wav", WavAt(8000)}}}, "sound/e.WAV", 8000, ""},
      {"an unknown extension and a file of the cut name",
       {{{"sound/c.xyz", "x"}, {"sound/c", "y"}}},
       "sound/c.xyz",
       0,
       "No codec available for opening sound/c."},
      {"an unknown extension alone",
       {{{"sound/c.xyz", "x"}}},
       "sound/c.xyz",
       0,
       "Sound file 'sound/c' not found."},
      {"no file at all", {{{"other", "x"}}}, "sound/none", 0, "Sound file 'sound/none' not found."},
  };
  // Goes into the package names so that no two cases share one: the first case adds case0p0, the
  // second adds case1p0 and case1p1.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    for (const Files& files : c.paks) {
      names.push_back("case" + std::to_string(number) + "p" + std::to_string(names.size()));
      AddPak(names.back(), files);
    }
    ++number;
    LoadPaks(names);
    // Cleared after loading the packages, so that only messages from LoadAudioFile are counted.
    capture_.Clear();
    Audio::AudioData data = Audio::LoadAudioFile(c.name);
    EXPECT_EQ(data.sampleRate, c.rate);
    EXPECT_EQ(data.IsEmpty(), c.rate == 0);
    // An empty string means the log is not checked for that case, not that it has to be empty.
    if (!c.logged.empty()) {
      EXPECT_EQ(capture_.CountContaining(c.logged), 1);
    }
  }
}

TEST_F(LoadAudioFileTest, UnreadableFileIsEmpty) {
  AddPak("broken", {{"sound/link.wav", "x"}});
  LoadPaks({"broken"});
  // The file is deleted only after LoadPaks, so the package still lists the name while opening it
  // on disk fails. Removing it earlier would test a missing name instead.
  std::filesystem::remove(HomePak("broken_1.cvkdir/sound/link.wav"));
  Audio::AudioData data = Audio::LoadWavCodec("sound/link.wav");
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_EQ(capture_.CountContaining("Failed to open sound/link.wav: "), 1);
}

// Every header check of the WAV reader, in its order, with its message.
TEST_F(LoadAudioFileTest, WavRefusals) {
  // Applies one change to a valid file of 16 mono frames and returns its bytes, so a case differs
  // from a readable file only in what its lambda sets.
  auto with = [](auto change) {
    WavFile file = Tone16File(22050, 1, 16);
    change(file);
    return WavWriter::Write(file);
  };
  const std::string valid = with([](WavFile&) {});
  // In a RIFF file bytes 0 to 3 hold "RIFF", 4 to 7 the size, 8 to 11 the form label and 12 to 15
  // the ID of the first chunk. The two replacements below therefore hit the label and the first
  // chunk ID and leave the rest intact.
  std::string notWave = valid;
  notWave.replace(8, 4, "AVI ");
  std::string listFirst = valid;
  listFirst.replace(12, 4, "LIST");
  // The valid data is 16 frames of 2 bytes, 32 in total, so a stated length of 33 is the smallest
  // one that runs past the end. 0x80000000 is the smallest length that turns negative when read as
  // a signed 32-bit number.
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"another RIFF form", notWave, "The format label in x.wav is not \"WAVE\"."},
      {"too short for the label", "RIFF", "The format label in x.wav is not \"WAVE\"."},
      {"no fmt chunk first", listFirst, "The Chunk1ID in x.wav is not \"fmt\"."},
      {"shorter than the header", valid.substr(0, 30), "Error in reading x.wav."},
      {"no channel", with([](WavFile& f) { f.channels = 0; }),
       "x.wav has an unsupported number of channels."},
      {"three channels", with([](WavFile& f) { f.channels = 3; }),
       "x.wav has an unsupported number of channels."},
      {"24-bit samples", with([](WavFile& f) { f.bitsPerSample = 24; }),
       "x.wav has an unsupported bytedepth."},
      {"32-bit samples", with([](WavFile& f) { f.bitsPerSample = 32; }),
       "x.wav has an unsupported bytedepth."},
      {"mu-law data", with([](WavFile& f) {
         // Format tag 7 is mu-law. Its 8 bits per sample would be a valid depth for PCM, so it is
         // the tag that has to cause the refusal.
         f.formatTag = 7;
         f.bitsPerSample = 8;
       }),
       "x.wav has an unsupported bytedepth."},
      {"extensible float data", with([](WavFile& f) { f.extensibleSubFormat = 3; }),
       "x.wav has an unsupported bytedepth."},
      {"bits beyond the block alignment", with([](WavFile& f) { f.blockAlign = 1; }),
       "x.wav has an unsupported bytedepth."},
      {"no data chunk", with([](WavFile& f) {
                          // With a 16-byte fmt body, the RIFF header and fmt chunk take 12 + 24 =
                          // 36 bytes and this LIST chunk 8 + 40 = 48. The data chunk would start
                          // at 84, and the cut at 86 leaves only two bytes of its ID.
                          f.chunksBeforeData = {{"LIST", std::string(40, 'a')}};
                          f.dataLength = 1000000;
                        }).substr(0, 86),
       "Could not find the data chunk in x.wav"},
      {"no sample rate", with([](WavFile& f) { f.sampleRate = 0; }), "Error in reading x.wav."},
      {"data longer than the file", with([](WavFile& f) { f.dataLength = 33; }),
       "Error in reading x.wav."},
      {"negative data length", with([](WavFile& f) { f.dataLength = 0x80000000u; }),
       "Error in reading x.wav."},
      {"empty data", with([](WavFile& f) { f.samples.clear(); }), "Error in reading x.wav."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture_.Clear();
    EXPECT_TRUE(Audio::DecodeWav("x.wav", c.bytes).IsEmpty());
    EXPECT_EQ(capture_.CountContaining(c.message), 1);
    // One line in total means the reader stops at the first failed check and does not report later
    // ones too.
    EXPECT_EQ(capture_.Lines().size(), 1u);
  }
}

// The expected size is 30 frames times channels times bytes per sample, for example 30 * 2 * 2 =
// 120 for 16-bit stereo.
TEST_F(LoadAudioFileTest, WavLayouts) {
  struct Case {
    const char* what;
    WavFile file;
    int byteDepth;
    std::size_t size;  // of the samples kept
  };
  auto tone = [](std::uint16_t bits, std::uint16_t channels) {
    WavFile file = Tone16File(11025, channels, 30);
    // Only 8-bit files need other sample bytes. The 12-bit case keeps the 16-bit samples and
    // changes just the number in the header, so the depth must be rounded up to 2 bytes.
    if (bits == 8) file.samples = WavWriter::Tone8(440, 11025, 30, channels, 0.5);
    file.bitsPerSample = bits;
    return file;
  };
  Case cases[] = {
      {"8-bit mono", tone(8, 1), 1, 30},
      {"8-bit stereo", tone(8, 2), 1, 60},
      {"16-bit mono", tone(16, 1), 2, 60},
      {"16-bit stereo", tone(16, 2), 2, 120},
      {"12-bit in 2-byte containers", tone(12, 1), 2, 60},
      {"extensible PCM", tone(16, 2), 2, 120},
      {"a LIST chunk saying metadata, of odd size", tone(16, 1), 2, 60},
      {"a trailing partial frame", tone(16, 2), 2, 120},
  };
  // These rows are changed by index, so a row inserted above them in the table shifts the changes
  // onto the wrong cases. Sub-format 1 is PCM, unlike the float sub-format 3 refused in
  // WavRefusals.
  cases[5].file.extensibleSubFormat = 1;
  cases[6].file.chunksBeforeData = {{"LIST", "INFOICMT\x09\0\0\0metadata!"}};
  // Three bytes are less than one 4-byte stereo frame, so they must be dropped and the size stays
  // 120.
  cases[7].file.samples += "xyz";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Audio::AudioData data = Audio::DecodeWav("x.wav", WavWriter::Write(c.file));
    EXPECT_EQ(data.sampleRate, 11025);
    EXPECT_EQ(data.numberOfChannels, c.file.channels);
    EXPECT_EQ(data.byteDepth, c.byteDepth);
    ASSERT_EQ(data.size, int(c.size));
    EXPECT_EQ(std::string(data.rawSamples.begin(), data.rawSamples.end()),
              c.file.samples.substr(0, c.size));
  }
}

struct Encoded {
  const char* codec;
  std::uint32_t rate;  // of the source, which the decoder gives back
  // Takes the name used in messages, the encoded bytes and the largest decoded size in bytes that
  // is accepted.
  Audio::AudioData (*decode)(std::string_view, std::string_view, std::size_t);
  const char* threeChannels;  // the refusal of a file with three channels
};
// opusenc codes three channels as two streams.
const Encoded kEncoders[] = {
    {"ogg", 44100, Audio::DecodeOgg, "Only mono and stereo Ogg Vorbis files are supported: three"},
    {"opus", 48000, Audio::DecodeOpus, "Only one stream is supported in Opus files: three"}};

// Both codecs are lossy, so the samples are compared by correlation with the source, not byte by
// byte. The length is compared in frames: size is in bytes, and a frame takes 2 bytes per channel.
// The tolerance of 120 frames is 2.5 ms at 48000 Hz.
TEST_F(LoadAudioFileTest, EncodedFilesDecodeToTheirSource) {
  constexpr std::uint32_t kFrames = 9600;
  for (const Encoded& encoder : kEncoders) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(encoder.codec) + " channels " + std::to_string(channels));
      WavFile source = Tone16File(encoder.rate, channels, kFrames);
      std::string bytes = AudioTest::Encode(home_.Path(), WavWriter::Write(source), encoder.codec);
      Audio::AudioData data = encoder.decode("x", bytes, Audio::kMaxDecodedBytes);
      EXPECT_EQ(data.sampleRate, int(encoder.rate));
      EXPECT_EQ(data.numberOfChannels, channels);
      EXPECT_EQ(data.byteDepth, 2);
      EXPECT_EQ(data.size, int(data.rawSamples.size()));
      // Opus ends on whole frames of 2.5 ms at most; Vorbis keeps the exact length.
      EXPECT_NEAR(data.size / (2 * channels), int(kFrames), 120);
      std::vector<std::int16_t> original = WavWriter::ReadSamples16(WavWriter::Write(source));
      EXPECT_GT(AudioTest::BestCorrelation(original, AudioTest::Samples16(data.rawSamples),
                                           channels, 400),
                0.95);
    }
  }
}

TEST_F(LoadAudioFileTest, EncodedRefusals) {
  WavFile threeChannels = Tone16File(48000, 3, 4800);
  // Four seconds of stereo are 192000 frames, or 768000 bytes once decoded. That leaves plenty of
  // output for the size limit and the truncation checks below.
  WavFile tone = Tone16File(48000, 2, 48000 * 4);
  for (const Encoded& encoder : kEncoders) {
    SCOPED_TRACE(encoder.codec);
    std::string three =
        AudioTest::Encode(home_.Path(), WavWriter::Write(threeChannels), encoder.codec);
    ASSERT_FALSE(three.empty());
    capture_.Clear();
    EXPECT_TRUE(encoder.decode("three", three, Audio::kMaxDecodedBytes).IsEmpty());
    EXPECT_EQ(capture_.CountContaining(encoder.threeChannels), 1);

    capture_.Clear();
    // The bytes start with the Ogg page marker, but no valid page follows, so opening the stream
    // has to fail.
    EXPECT_TRUE(encoder.decode("noise", "OggS not really", Audio::kMaxDecodedBytes).IsEmpty());
    EXPECT_EQ(capture_.CountContaining("Error while reading noise"), 1);

    std::string bytes = AudioTest::Encode(home_.Path(), WavWriter::Write(tone), encoder.codec);
    Audio::AudioData whole = encoder.decode("whole", bytes, Audio::kMaxDecodedBytes);
    ASSERT_GT(whole.size, 100000);
    // The cap refuses the file before the output passes it.
    capture_.Clear();
    // The limit is inclusive: one byte less than the decoded size refuses the file, while exactly
    // that size, tried two lines below, still decodes it in full.
    EXPECT_TRUE(encoder.decode("big", bytes, std::size_t(whole.size) - 1).IsEmpty());
    EXPECT_EQ(capture_.CountContaining("big decodes to more than"), 1);
    EXPECT_EQ(encoder.decode("exact", bytes, std::size_t(whole.size)).size, whole.size);
    // A truncated file keeps what was decoded before the cut.
    Audio::AudioData cut =
        encoder.decode("cut", bytes.substr(0, bytes.size() * 6 / 10), Audio::kMaxDecodedBytes);
    // The cut keeps 60 percent of the encoded bytes. Encoded and decoded sizes are not strictly
    // proportional, so the result is only bounded between a third and the whole, then compared
    // with the start of the full decode.
    EXPECT_GT(cut.size, whole.size / 3);
    EXPECT_LT(cut.size, whole.size);
    EXPECT_EQ(std::string(cut.rawSamples.begin(), cut.rawSamples.end()),
              std::string(whole.rawSamples.begin(), whole.rawSamples.begin() + cut.size));
  }
}

// A chained stream whose next link has another channel count ends with the first link.
TEST_F(LoadAudioFileTest, ChainedStreamsEndWithTheFirstLink) {
  constexpr std::uint32_t kFrames = 4800;
  for (const Encoded& encoder : kEncoders) {
    SCOPED_TRACE(encoder.codec);
    const std::string mono = AudioTest::Encode(
        home_.Path(), WavWriter::Write(Tone16File(encoder.rate, 1, kFrames)), encoder.codec);
    const std::string stereo = AudioTest::Encode(
        home_.Path(), WavWriter::Write(Tone16File(encoder.rate, 2, kFrames)), encoder.codec);
    Audio::AudioData first = encoder.decode("first", mono, Audio::kMaxDecodedBytes);
    // Ogg allows complete streams to be placed one after the other, so joining the two files gives
    // one valid chained file.
    Audio::AudioData chained = encoder.decode("chained", mono + stereo, Audio::kMaxDecodedBytes);
    EXPECT_EQ(chained.numberOfChannels, 1);
    // An equal size shows that nothing of the stereo link was appended. Its samples would be
    // misread in a buffer described as mono.
    EXPECT_EQ(chained.size, first.size);
  }
}

// Runs the same table through both callbacks, which take their arguments in a different order and
// count differently. The rows use an element size of 1, so bytes and elements agree there; larger
// elements are tried after the loop.
TEST(MemoryStream, ReadCallbacks) {
  char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  char out[16];
  struct Case {
    const char* what;
    // Initialized as the bytes, their length and the read position.
    Audio::MemoryStream stream;
    bool destination;
    std::size_t size;   // for Ogg the element size; Opus reads bytes
    std::size_t count;  // elements, or bytes for Opus
    std::size_t opusResult, oggResult;
    int error;  // errno after a 0 result; -1 when not checked
    std::size_t position;
  } cases[] = {
      {"no destination", {bytes, 10, 0}, false, 1, 4, 0, 0, EFAULT, 0},
      {"nothing asked", {bytes, 10, 0}, true, 1, 0, 0, 0, 0, 0},
      {"no bytes", {nullptr, 10, 0}, true, 1, 4, 0, 0, EBADF, 0},
      {"position past the end", {bytes, 10, 11}, true, 1, 4, 0, 0, EBADF, 11},
      {"a read inside", {bytes, 10, 2}, true, 1, 4, 4, 4, -1, 6},
      {"a read over the end", {bytes, 10, 8}, true, 1, 4, 2, 2, -1, 10},
      {"at the end", {bytes, 10, 10}, true, 1, 4, 0, 0, -1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each callback gets its own copy because a read moves the position. The row keeps the
    // starting position, which the check of the first byte needs: a read from position 2 must put
    // bytes[2] into out[0].
    Audio::MemoryStream opus = c.stream;
    // A value no callback sets, so the "nothing asked" row, which expects 0, proves that errno is
    // really cleared and not just left alone.
    errno = 12345;
    int got = Audio::OpusReadCallback(
        &opus, c.destination ? reinterpret_cast<unsigned char*>(out) : nullptr, int(c.count));
    EXPECT_EQ(std::size_t(got), c.opusResult);
    if (c.error >= 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(opus.position, c.position);
    if (got > 0) {
      EXPECT_EQ(out[0], bytes[c.stream.position]);
    }

    Audio::MemoryStream ogg = c.stream;
    errno = 12345;
    std::size_t elements =
        Audio::OggReadCallback(c.destination ? out : nullptr, c.size, c.count, &ogg);
    EXPECT_EQ(elements, c.oggResult);
    if (c.error >= 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(ogg.position, c.position);
  }
  Audio::MemoryStream none;
  errno = 0;
  EXPECT_EQ(Audio::OpusReadCallback(nullptr, reinterpret_cast<unsigned char*>(out), 4), 0);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(Audio::OggReadCallback(out, 1, 4, nullptr), 0u);
  EXPECT_EQ(Audio::OpusReadCallback(&none, reinterpret_cast<unsigned char*>(out), -1), 0);
  EXPECT_EQ(errno, EBADF);
  // Partial elements count as read; an element count past the address space asks for everything.
  Audio::MemoryStream ogg{bytes, 10, 0};
  // Three elements of 4 bytes ask for 12 bytes, but only 10 are there. That is two full elements
  // and half of a third, which is counted, so the result is 3.
  EXPECT_EQ(Audio::OggReadCallback(out, 4, 3, &ogg), 3u);
  EXPECT_EQ(ogg.position, 10u);
  ogg.position = 0;
  // 2 * SIZE_MAX does not fit in size_t, and a wrapped product would ask for the wrong number of
  // bytes. The callback must deliver the 10 bytes left, which are 5 elements.
  EXPECT_EQ(Audio::OggReadCallback(out, 2, SIZE_MAX, &ogg), 5u);
  EXPECT_EQ(ogg.position, 10u);
}

}  // namespace
