// The driver of the Unicode conversions: the source in large windows, each
// chunk decoded into a run, its forms converted, then written; output goes in
// large writes. The fast paths, the pieces and the quick checks are chosen
// here, for each conversion.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fastpath.h"
#include "overlap.h"
#include "pieces.h"
#include "unicode.h"
#include "validate.h"

// What one conversion works in, made for it alone (on the heap: it is large)
// and handed down; its threads share only what the reader, the writer and
// the pieces hand them.
struct TextRun {
    FastTables fast;
    // Rings of read windows and output buffers: one of each is converted
    // while the others are read or written (overlap.h). A window begins with
    // room for the bytes the last chunk left, and ends with Keep bytes of
    // zeros. Sized for the source: a small one takes little.
    std::unique_ptr<unsigned char[]> windows, outs;
    std::unique_ptr<uint32_t[]> run; // the characters of a chunk
    ReadAhead reader;
    WriteBehind writer;
    PieceRing pieces;
};

void KeepConversionMemory()
{
#if defined(__GLIBC__)
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        return true;
    }();
    (void)kept;
#endif
}

// The lines and columns of the converted characters, for TextPosition and
// TextFirstLines.
struct LineWatch {
    uint64_t line = 1, column = 1;
    const std::vector<uint32_t> *chars = nullptr;
    std::vector<uint64_t> first;
};

static int ConvertText(const TextOptions &opt, FILE *FSource, FILE *FTarget, TextCounts &c, uint64_t limit,
                       LineWatch *watch)
{
    if (fseeko(FSource, 0, SEEK_SET) != 0)
        return 1;
    if (FTarget)
        fseeko(FTarget, 0, SEEK_SET);
    const Tuning &tuning = opt.tuning;
    KeepConversionMemory();
    const auto state = std::make_unique<TextRun>();
    TextRun &t = *state;
    FastTables &f = t.fast;
    ValidTables &v = f.valid;
    const ScanPath path = PathOf(tuning);
    std::unordered_map<uint32_t, size_t> seen;
    t.run = std::make_unique_for_overwrite<uint32_t[]>(ChunkMax + Keep);
    uint32_t *const run = t.run.get();
    Decoding d{&opt, &c, nullptr, 0, 0, run, 0, 0, true, false};
    Encoding e{&opt, &c, &seen};
    const EncodingRecord &source = Encodings[opt.Source], &target = Encodings[opt.Target];
    const bool eight = source.family == DoubleByteFamily;
    const bool eightOut = target.family == DoubleByteFamily;
    const bool seven = source.family == ShiftingFamily && !opt.Standard;
    // A source large enough that filling every row is lost in it is looked
    // up without a test per character (HZ and JIS only so).
    struct stat st;
    const bool large =
        fstat(fileno(FSource), &st) == 0 && static_cast<uint64_t>(st.st_size) >= tuning.WholeRowsMin;
    const bool fast = !watch && !opt.Raw &&
                      ((eight && (target.family == Utf8Family || !FTarget)) || (seven && !FTarget && large) ||
                       (source.family == Utf8Family && (eightOut || target.family == Utf8Family || !FTarget)));
    const bool whole = fast && large;
    // A quick check of the whole source that passed, its size unchanged meanwhile.
    const auto passed = [&](const TextOptions *seven) {
        uint64_t chars = 0;
        struct stat now;
        if (!S_ISREG(st.st_mode) ||
            !QuickCheck(fileno(FSource), static_cast<uint64_t>(st.st_size), seven, v, path, chars) ||
            fstat(fileno(FSource), &now) != 0 || now.st_size != st.st_size)
            return false;
        c.Chars += chars;
        return true;
    };
    if (fast) {
        f.scans = TextScansOf(path);
        // Only the cache that the path reads.
        if (source.family == Utf8Family && target.family == Utf8Family)
            f.form.Make();
        else if (source.family == Utf8Family && FTarget)
            f.word.Make();
        else if (eight && FTarget)
            f.utf8.Make();
        for (unsigned hi = 0; whole && hi < 256; hi++) {
            if (source.family == Utf8Family && target.family == Utf8Family)
                FillFormRow(f, opt, hi);
            else if (eight && !FTarget)
                FillValidRow(v, opt.Source, hi);
        }
        if (seven) {
            PrepareCheck(v, opt.Source);
            TextOptions check = opt;
            check.Strict = true;
            if (passed(&check))
                return 0;
        }
        if (whole && eight && !FTarget) {
            FindFullRows(v, opt.Source);
            // The job reads the source next: its pages are wanted again.
            posix_fadvise(fileno(FSource), 0, 0, POSIX_FADV_WILLNEED);
            if (passed(nullptr))
                return 0;
        }
    }
    // Up to `limit` bytes, and no more than the source held at the start.
    struct stat at;
    off_t size = limit > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<off_t>(limit);
    const bool sized = fstat(fileno(FSource), &at) == 0 && S_ISREG(at.st_mode); // no more than size is read
    if (sized && at.st_size < size)
        size = at.st_size;
    // A window reads a whole small source at once, as a full one would; its
    // output takes at most OutPerChar bytes a source byte, and a vector's
    // stores past them.
    const size_t chunk = sized && static_cast<uint64_t>(size) < WindowSize ? std::max<size_t>(size, 1) : WindowSize;
    const size_t windowBytes = Keep + chunk + Keep;
    const size_t outBytes = std::min(OutSize + OutPerChar * (ChunkMax + Keep), OutPerChar * (chunk + Keep) + 512);
    t.windows = std::make_unique_for_overwrite<unsigned char[]>(OverlapRing * windowBytes);
    if (FTarget)
        t.outs = std::make_unique_for_overwrite<unsigned char[]>(OverlapRing * outBytes);
    unsigned char *windows[OverlapRing], *outs[OverlapRing] = {};
    for (int k = 0; k < OverlapRing; k++) {
        windows[k] = t.windows.get() + k * windowBytes;
        if (FTarget)
            outs[k] = t.outs.get() + k * outBytes;
    }
    unsigned char *out = outs[0];
    unsigned char *o = out;
    d.p = windows[0];
    // A large 8-bit source into UTF-8: in pieces at once, every row filled first.
    PieceRing &ring = t.pieces;
    bool pieces = fast && whole && FTarget && ((eight && target.family == Utf8Family) || source.family == Utf8Family) &&
                  static_cast<uint64_t>(size) >= tuning.OverlapMin && PartThreads() >= 2;
    if (pieces) {
        ring.fast = &f;
        ring.size = tuning.Utf8PieceSize;
        ring.fromUtf8 = source.family == Utf8Family;
        ring.toUtf8 = target.family == Utf8Family;
        for (unsigned hi = 0; hi < 256; hi++) {
            if (!ring.fromUtf8 && !f.utf8.ready[hi])
                FillUtf8Row(f, opt, hi);
            if (ring.fromUtf8 && !ring.toUtf8 && !f.word.ready[hi])
                FillWordRow(f, opt, hi);
        } // (UTF-8 into UTF-8 has every row of its forms filled already: whole)
        pieces = StartPieces(ring);
    }
    // Writes in a thread of their own; reads too for the fast paths, whose
    // runs of characters go at a pace that the reads would hold back. The
    // others' decoding sets their pace (bench/README.md).
    ReadAhead &reader = t.reader;
    WriteBehind &writer = t.writer;
    StartReader(reader, FSource, size, windows, Keep, chunk, fast && FTarget, 1, tuning.OverlapMin);
    if (FTarget)
        StartWriter(writer, FTarget, size, outs, tuning.OverlapMin);
    // The output written once it passes OutSize: true when the writer has failed.
    const auto failedWrite = [&] {
        if (o <= out + OutSize)
            return false;
        o = out = WriteOut(writer, out, static_cast<size_t>(o - out));
        return WriterFailed(writer);
    };
    size_t pos = 0;
    bool eof = false;
    int result = 0;
    for (;;) {
        if (!eof && d.avail - pos <= Keep) {
            size_t len;
            d.p = NextChunk(reader, d.p + d.avail, d.avail - pos, &len, &eof);
            d.base += pos;
            d.avail = len;
            pos = 0;
            std::memset(const_cast<unsigned char *>(d.p) + d.avail, 0, Keep);
        }
        if (pos >= d.avail)
            break;
        size_t lim = eof ? d.avail : d.avail - Keep;
        if (pieces) {
            // The window up to lim, in rounds of pieces. Once the writer
            // has failed or Strict has stopped, the pieces given are only
            // waited for: they read the window.
            bool failed = false;
            // A byte-order mark at the source's start is dropped, as FastFromUtf8 drops it.
            if (d.start && ring.fromUtf8 && pos == 0 && pos + 2 < d.avail && d.p[pos] == 0xEF &&
                d.p[pos + 1] == 0xBB && d.p[pos + 2] == 0xBF)
                pos += 3;
            d.start = false;
            while (pos < lim && !failed && !d.stop)
                RunPieces(ring, d.p, d.avail, pos, lim, [&](const Piece &pc, const unsigned char *made) {
                    if (pos == pc.from) {
                        std::memcpy(o, made, pc.made);
                        o += pc.made;
                        c.Chars += pc.chars;
                        pos = pc.stop;
                    }
                    if (pos < pc.to)
                        pos = ring.fromUtf8 ? FastFromUtf8<true>(d, e, f, pos, pc.to, o)
                                            : FastToUtf8(d, e, f, pos, pc.to, o);
                    failed = failedWrite();
                    return !failed && !d.stop;
                });
            if (failed || d.stop)
                break;
            continue;
        }
        if (lim > pos + ChunkMax)
            lim = pos + ChunkMax;
        if (fast) {
            unsigned char *w = FTarget ? o : nullptr;
            if (source.family == Utf8Family)
                pos = whole ? FastFromUtf8<true>(d, e, f, pos, lim, w) : FastFromUtf8<false>(d, e, f, pos, lim, w);
            else if (seven)
                pos = FastValidateSeven(d, v, path, pos, lim);
            else if (FTarget)
                pos = FastToUtf8(d, e, f, pos, lim, w);
            else
                pos = whole ? FastValidate<true>(d, e, v, path, pos, lim) : FastValidate<false>(d, e, v, path, pos, lim);
            d.start = false;
            if (FTarget) {
                o = w;
                if (failedWrite())
                    break;
            }
            if (d.stop)
                break;
            continue;
        }
        d.n = 0;
        pos = source.decode(d, pos, lim);
        d.start = false;
        c.Chars += d.n;
        if (opt.Forms != NoForms)
            for (size_t k = 0; k < d.n; k++)
                run[k] = FormFor(opt, run[k]);
        if (watch) {
            for (size_t k = 0; k < d.n; k++) {
                const uint32_t ch = run[k];
                if (watch->chars)
                    for (size_t w = 0; w < watch->chars->size(); w++)
                        if ((*watch->chars)[w] == ch && watch->first[w] == 0)
                            watch->first[w] = watch->line;
                if (ch == '\n') {
                    watch->line++;
                    watch->column = 1;
                } else {
                    watch->column++;
                }
            }
        }
        if (FTarget) {
            o = target.encode(e, run, d.n, o);
            if (failedWrite())
                break;
        }
        if (d.stop)
            break;
    }
    if (FTarget) {
        CloseSeven(e, o);
        if (o > out && !WriterFailed(writer))
            WriteOut(writer, out, static_cast<size_t>(o - out));
        StopWriter(writer);
    }
    StopReader(reader);
    if (pieces)
        StopPieces(ring);
    // A file whose reads ended before its size at the start became shorter
    // meanwhile: what it ended with says nothing of its text.
    const bool shorter = sized && reader.ended && reader.left > 0;
    if (ferror(FSource) || shorter)
        result = 1;
    c.Chars -= std::min(c.Chars, c.Invalid);
    if (d.stop && !shorter)
        return 2;
    return result;
}

int TextTransfer(const TextOptions &opt, FILE *FSource, FILE *FTarget, TextCounts *counts)
{
    if (counts)
        return ConvertText(opt, FSource, FTarget, *counts, UINT64_MAX, nullptr);
    TextCounts none;
    return ConvertText(opt, FSource, FTarget, none, UINT64_MAX, nullptr);
}

// The source decoded up to `at`, invalid bytes and all, watching the lines
// (and the first line of each of `chars`).
static LineWatch Watched(const TextOptions &opt, FILE *FSource, uint64_t at, const std::vector<uint32_t> *chars)
{
    TextOptions o = opt;
    o.Strict = false;
    LineWatch w;
    w.chars = chars;
    if (chars)
        w.first.assign(chars->size(), 0);
    TextCounts none;
    ConvertText(o, FSource, nullptr, none, at, &w);
    return w;
}

void TextPosition(const TextOptions &opt, FILE *FSource, uint64_t at, uint64_t *line, uint64_t *column)
{
    const LineWatch w = Watched(opt, FSource, at, nullptr);
    *line = w.line;
    *column = w.column;
}

std::vector<uint64_t> TextFirstLines(const TextOptions &opt, FILE *FSource, const std::vector<uint32_t> &chars)
{
    return Watched(opt, FSource, UINT64_MAX, &chars).first;
}
