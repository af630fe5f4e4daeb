// The sample buffer as the service operations drive it: the collection rule, the limits, and
// revising and withdrawing by whole id.
#include "core/service/style/tests/style_fixture.h"

#include "base/utf8.h"

namespace tavik::core::style::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StyleSamplesTest : public StyleServiceTest {};

// The file name is the clock's time in milliseconds, a dash and the id, so the sample can be dated
// and found by its id without opening it. The exact JSON text pins the member order as well as the
// trimming of the stored words.
TEST_F(StyleSamplesTest, NoteWritesTheTrimmedSampleUnderItsTimeAndId) {
    enable();
    EXPECT_TRUE(style_note_sample(core, "a1", StyleSampleKind::Voice, "  hello  "));
    fs::path file = files().samples_dir() / "1712345678901-a1.json";
    EXPECT_EQ(read_text(file), R"({"user_id":"u1","kind":"voice","text":"hello","at_ms":1712345678901})");
    EXPECT_THAT(sample_names(), ElementsAre("1712345678901-a1.json"));

    time->advance_ms(1);
    // U+3000 is the ideographic space and takes three bytes in UTF-8, so trimming has to work on
    // Unicode white space and not only on ASCII. The dash in this id is allowed, which means a
    // file name may hold more than one dash.
    EXPECT_TRUE(style_note_sample(core, "b-2", StyleSampleKind::Reply, "\u3000再见\n"));
    auto listed = style_samples(core, "u1", time->now_ms());
    ASSERT_EQ(listed.size(), 2u);
    // The listing runs from oldest to newest: the sample written one millisecond later is at index
    // 1.
    EXPECT_EQ(listed[1].sample, (Sample{"u1", "reply", "再见", kStart + 1}));
}

TEST_F(StyleSamplesTest, TextIsCutAtSixHundredCharacters) {
    enable();
    std::string long_text;
    // Each of these characters is three bytes in UTF-8, so the input is 2100 bytes and the kept
    // part is the first 1800. A limit counted in bytes would keep only 200 characters, and one not
    // divisible by three could split a character.
    for (int i = 0; i < 700; ++i) long_text += "字";
    EXPECT_TRUE(style_note_sample(core, "long", StyleSampleKind::Compose, long_text));
    auto listed = style_samples(core, "u1", time->now_ms());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(base::scalar_count(listed[0].sample.text), 600u);
    EXPECT_EQ(listed[0].sample.text, long_text.substr(0, 600 * 3));
}

TEST_F(StyleSamplesTest, NoteRefusesWithoutWritingAnything) {
    enable();
    // Ids become part of a file name, so they are checked first: an empty one, one of 65 letters,
    // and those with an underscore, a dot or a letter outside ASCII are all refused.
    for (std::string id : {std::string(), std::string(65, 'a'), std::string("a_1"), std::string("a.1"), std::string("é")})
        EXPECT_FALSE(style_note_sample(core, id, StyleSampleKind::Voice, "hello")) << id;
    // The text is judged after trimming, and the no-break space U+00A0 counts as white space too,
    // so nothing is left to store here.
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, " \n\t\u00a0 "));
    // Even the directory must be absent, so the checks have to come before anything is created on
    // disk.
    EXPECT_FALSE(fs::exists(files().samples_dir()));

    // AI processing off for the user.
    store->set_ai_allowed("u1", false);
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    store->set_ai_allowed("u1", true);
    // Learning off.
    files().update_style_state("u1", [](StyleState& s) { s.enabled = false; });
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    // Another account's state.
    enable("u2");
    // The stored state now belongs to u2 while u1 is signed in. Learning being on in that state
    // must not count as the consent of u1.
    sign_in("u1");
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    // Nobody signed in.
    enable("u1");
    // The state is valid for u1 again, so the missing session is the one thing left that can
    // refuse the sample.
    store->put(std::nullopt);
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    EXPECT_FALSE(fs::exists(files().samples_dir()));
}

TEST_F(StyleSamplesTest, AConsentFromTheWebCollectsOnlyOnceAcknowledged) {
    enable();
    // Learning stays enabled in the state, yet this flag alone holds collection back until the
    // user has acknowledged it on this device.
    files().update_style_state("u1", [](StyleState& s) { s.migrated_web = true; });
    EXPECT_FALSE(style_collecting(core, "u1"));
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    acknowledge_writing_style(core);
    EXPECT_TRUE(style_collecting(core, "u1"));
    EXPECT_TRUE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
}

// The session store of another test, except that AI processing is switched off for good after the
// given number of questions (another process changing the setting while a sample is written).
class SwitchingOffStore final : public SessionStore {
public:
    SwitchingOffStore(std::shared_ptr<testing::FakeSessionStore> inner, int allowed_answers)
        : inner_(std::move(inner)), left_(allowed_answers) {}
    std::optional<SessionTokens> load() override { return inner_->load(); }
    void save(const SessionTokens& t) override { inner_->save(t); }
    void clear() override { inner_->clear(); }
    void notify() override { inner_->notify(); }
    std::int64_t now_ms() override { return inner_->now_ms(); }
    // The counter is read and then lowered, so with 1 the first question sees 1 and is passed on
    // to the inner store, and the second sees 0 and gets false. Before the count runs out the
    // inner store still decides, so a user who is off there stays off.
    bool ai_processing_allowed(const std::string& user) override {
        return left_-- > 0 && inner_->ai_processing_allowed(user);
    }

private:
    // Shared with the fixture, so a session changed through the fixture's own pointer is seen
    // through this wrapper too.
    std::shared_ptr<testing::FakeSessionStore> inner_;
    int left_;
};

TEST_F(StyleSamplesTest, ASampleWrittenWhileCollectionStoppedIsRemoved) {
    enable();
    // With one allowed answer the first check passes and the next one fails. The note must
    // therefore ask again to return false here; if it asked only once, the sample would stay in
    // the buffer after the user had switched processing off.
    core.store = std::make_shared<SwitchingOffStore>(store, 1);
    EXPECT_FALSE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    EXPECT_THAT(sample_names(), IsEmpty());
}

TEST_F(StyleSamplesTest, FilesArePrivate) {
    enable();
    EXPECT_TRUE(style_note_sample(core, "a1", StyleSampleKind::Voice, "hello"));
    // The mask keeps the nine read, write and execute bits and drops set-id and sticky bits, which
    // a file system may add to a directory by itself.
    auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(perms(files().samples_dir()), fs::perms::owner_all);
    EXPECT_EQ(perms(files().samples_dir() / "1712345678901-a1.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(perms(files().state_path()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StyleSamplesTest, KeepsTheNewestSixtyOfTheUser) {
    enable();
    // Two of the same time: the name that sorts first is the older.
    sample("b", 1000);
    fs::path oldest = files().samples_dir() / sample_file_name(time->now_ms() - 1000, "a");
    ASSERT_TRUE(files().write_style_sample(oldest, Sample{"u1", "voice", "t", time->now_ms() - 1000}).ok());
    // With the two samples above these make exactly sixty, and their ages of 900 down to 843 ms
    // are all younger than those two. The note below is the sixty-first and pushes out one sample.
    for (int i = 0; i < 58; ++i) sample("s" + std::to_string(i), 900 - i);
    // A sample of another account must not use up a place. If it counted, two samples of u1 would
    // have to go and the listing would hold 59.
    fs::path foreign = sample("other", 10, "t", "u2");
    EXPECT_TRUE(style_note_sample(core, "new", StyleSampleKind::Voice, "hello"));
    auto listed = style_samples(core, "u1", time->now_ms());
    EXPECT_EQ(listed.size(), 60u);
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(files().samples_dir() / sample_file_name(time->now_ms() - 1000, "b")));
    EXPECT_FALSE(fs::exists(foreign));  // the listing removed the other account's sample
}

TEST_F(StyleSamplesTest, AddingAnExistingIdReplacesItsSample) {
    enable();
    EXPECT_TRUE(style_note_sample(core, "h-1", StyleSampleKind::Voice, "first"));
    // Its file name also ends in "-h-1.json", so matching the end of the name would delete it
    // together with the old sample. The id is everything after the first dash.
    fs::path neighbour = sample("x-h-1", 0, "neighbour");  // a different id that ends the same way
    time->advance_ms(5000);
    EXPECT_TRUE(style_note_sample(core, "h-1", StyleSampleKind::Rewrite, "second"));
    auto listed = style_samples(core, "u1", time->now_ms());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, neighbour);
    // A replacement is a new sample with a new time, so its name starts with 1712345683901 and it
    // sorts behind the neighbour, which kept the starting time.
    EXPECT_EQ(listed[1].path.filename(), sample_file_name(kStart + 5000, "h-1"));
    EXPECT_EQ(listed[1].sample.text, "second");
}

TEST_F(StyleSamplesTest, RevisingRewritesOnlyThatSample) {
    enable();
    EXPECT_TRUE(style_note_sample(core, "a1", StyleSampleKind::Voice, "tidied"));
    fs::path file = files().samples_dir() / "1712345678901-a1.json";
    fs::path neighbour = sample("x-a1", 0, "keep me");
    time->advance_ms(60'000);
    // A minute has passed, yet the name, at_ms and kind stay as they were. Unlike noting the id
    // again, a revision changes the text alone, so the sample keeps its place by age.
    style_revise_sample(core, "a1", "  raw words ");
    EXPECT_EQ(read_text(file), R"({"user_id":"u1","kind":"voice","text":"raw words","at_ms":1712345678901})");
    EXPECT_EQ(files().parse_style_sample(neighbour)->text, "keep me");

    // Revising works whatever the switch and the account say.
    store->put(std::nullopt);
    style_revise_sample(core, "a1", "again");
    EXPECT_EQ(files().parse_style_sample(file)->text, "again");

    // A revision that is blank after trimming leaves nothing to learn from, so it deletes the
    // sample instead of storing an empty text.
    style_revise_sample(core, "a1", " \n ");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(neighbour));

    // A sample already sent or withdrawn is not brought back.
    style_revise_sample(core, "a1", "late edit");
    EXPECT_THAT(sample_names(), ElementsAre(neighbour.filename().string()));

    // An unreadable file met by a revision is deleted.
    fs::path broken = files().samples_dir() / "1712345678000-b1.json";
    // The temporary stream is closed at the end of this statement, so the broken JSON is on disk
    // before the revision looks for it.
    std::ofstream(broken) << "{";
    style_revise_sample(core, "b1", "text");
    EXPECT_FALSE(fs::exists(broken));
}

TEST_F(StyleSamplesTest, WithdrawingDeletesByWholeIdOnly) {
    enable();
    fs::path mine = sample("a1", 0);
    fs::path neighbour = sample("x-a1", 0);
    style_withdraw_sample(core, "a1");
    // Withdrawing returns nothing and may be repeated: a second call, an id that was never noted
    // and an id that a note would refuse are all passed over quietly.
    style_withdraw_sample(core, "a1");
    style_withdraw_sample(core, "unknown");
    style_withdraw_sample(core, "a_1");
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(neighbour));
}

}  // namespace
}  // namespace tavik::core::style::test
