#pragma once
// The QR reader's finder stage: finder patterns found by run-length scanning, and triples of them
// that could be a symbol's three corners. Internal to the reader.
#include "recognition/QrImage.h"
#include "recognition/QrReader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qrread {

struct Candidate {
    double x, y;       // centre in pixel coordinates (pixel i covers [i, i + 1))
    double moduleSize;
    int hits;
    // Where CandidateIndex files the candidate: octave, cell there, next candidate in the cell.
    int octave, cell, next;
};

// Finder candidates filed by position, so that merging a hit looks at the few candidates near it
// instead of every one made so far (repeating patterns make one per repeat: a screen-sized
// checkerboard makes a hundred thousand). Candidates are filed by the octave of their module size
// m (2^o <= m < 2^(o + 1)) on a grid of cells 2^(o + 2) pixels wide. A candidate that takes a hit
// lies within 2 m < 2^(o + 2) of it, so in one of the 3 × 3 cells around the hit, and its module
// size is between 0.67 and 2 times the hit's, which spans at most three octaves. Each cell is a
// chain of candidate indices linked through Candidate::next; a candidate moves to another cell
// when merging moves its centre or size far enough.
class CandidateIndex {
public:
    // Empties the index for a picture of this size; the cell arrays are kept for the next picture.
    void reset(int width, int height);
    // The first-made candidate that the hit belongs to, or -1; counts the candidates compared.
    int find(const std::vector<Candidate>& list, double x, double y, double size, int64_t* probes) const;
    void insert(std::vector<Candidate>& list, int i);
    // Refiles candidate i after its centre or module size changed.
    void update(std::vector<Candidate>& list, int i);
    // Lets go of the cell arrays an unusually large picture took.
    void trim();

private:
    static constexpr int kOctaves = 32;
    struct Level {
        bool live = false;
        double side = 0;
        int cols = 0, rows = 0;
        std::vector<int> head;  // first candidate of each cell, -1 when empty
    };

    static int OctaveOf(double m);
    Level& level(int octave);
    static int cellOf(const Level& l, double x, double y);

    int width_ = 0, height_ = 0;
    std::array<Level, kOctaves> levels_;
};

struct Point {
    double x, y;
};

// Three candidates as a symbol's corners, named as in an upright symbol.
struct Triple {
    Point topLeft, topRight, bottomLeft;
    double moduleSize;
    double score;
};

// Buffers the finder stage reuses from call to call.
struct FinderScratch {
    std::vector<int> runStart;
    std::vector<uint8_t> row;
    std::vector<Candidate> candidates;  // FindCandidates' result
    CandidateIndex index;
    std::vector<Triple> triples;        // FindTriples' result

    // Lets go of the memory an unusually large picture took.
    void trim();
};

// Scans every row of `image` for 1:1:3:1:1 runs and confirms each across both axes, merging the
// hits into s.candidates (a candidate's centre and size are the mean of its hits).
// `dark` maps image values to 1 for the dark side: value <= threshold when darkIsLow, else above
// it. Only rows whose `rowMask` entry is non-zero are scanned when a mask is given; the scan ends
// early, keeping the candidates found so far, once work.crossCheckSteps passes `stepLimit`. The
// `keep` candidates with the most hits are kept, most hits first.
void FindCandidates(QrGrey image, const uint8_t* dark, int threshold, bool darkIsLow, const uint8_t* rowMask,
                    int64_t stepLimit, int keep, FinderScratch& s, QrReadWork& work);

// Every three candidates whose centres make two sides of equal length (within 15 %) at a right
// angle (cosine at most 0.15), with module sizes within 1.5 times of each other; best first
// (most hits, squarest corner).
void FindTriples(const std::vector<Candidate>& candidates, std::vector<Triple>& out);

}  // namespace qrread
