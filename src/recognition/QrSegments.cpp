#include "recognition/QrReader.h"

#include "recognition/QrTables.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// The data codewords as a stream of bits, most significant first.
class BitReader {
public:
    BitReader(const uint8_t* data, int len) : data_(data), bits_(int64_t(len) * 8) {}
    int64_t remaining() const { return bits_ - pos_; }
    // Caller checks remaining() first.
    int read(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        return v;
    }

private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t pos_ = 0;
};

}  // namespace

bool DecodeQrSegments(const uint8_t* data, int len, int version, std::string* out)
{
    if (!data || len <= 0 || version < kQrMinVersion || version > kQrMaxVersion || !out)
        return false;
    static const char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    static const int kNumeric[3] = {10, 12, 14}, kAlpha[3] = {9, 11, 13}, kByte[3] = {8, 16, 16},
                     kKanji[3] = {8, 10, 12};
    std::string text;
    BitReader in(data, len);
    char buf[8];
    while (in.remaining() >= 4) {
        const int mode = in.read(4);
        if (mode == 0)
            break;
        if (mode == 1) {
            if (in.remaining() < kNumeric[group])
                return false;
            int count = in.read(kNumeric[group]);
            for (; count >= 3; count -= 3) {
                if (in.remaining() < 10)
                    return false;
                std::snprintf(buf, sizeof buf, "%03d", in.read(10) % 1000);
                text += buf;
            }
            if (count == 2) {
                if (in.remaining() < 7)
                    return false;
                std::snprintf(buf, sizeof buf, "%02d", in.read(7) % 100);
                text += buf;
            } else if (count == 1) {
                if (in.remaining() < 4)
                    return false;
                text += char('0' + in.read(4) % 10);
            }
        } else if (mode == 2) {
            if (in.remaining() < kAlpha[group])
                return false;
            int count = in.read(kAlpha[group]);
            for (; count >= 2; count -= 2) {
                if (in.remaining() < 11)
                    return false;
                const int v = in.read(11);
                text += kAlnum[v / 45 % 45];
                text += kAlnum[v % 45];
            }
            if (count == 1) {
                if (in.remaining() < 6)
                    return false;
                text += kAlnum[in.read(6) % 45];
            }
        } else if (mode == 4) {
            if (in.remaining() < kByte[group])
                return false;
            const int count = in.read(kByte[group]);
            if (in.remaining() < int64_t(count) * 8)
                return false;
            for (int i = 0; i < count; ++i)
                text += char(in.read(8));
        } else if (mode == 8) {
            if (in.remaining() < kKanji[group])
                return false;
            const int count = in.read(kKanji[group]);
            if (in.remaining() < int64_t(count) * 13)
                return false;
            for (int i = 0; i < count; ++i) {
                in.read(13);
                text += '?';
            }
        } else if (mode == 7) {
            if (in.remaining() < 8)
                return false;
            const int first = in.read(8);
            const int more = (first & 0xC0) == 0xC0 ? 16 : (first & 0x80) ? 8 : 0;
            if (in.remaining() < more)
                return false;
            in.read(more);
        } else {
            if (text.empty())
                return false;
            break;
        }
    }
    if (text.empty())
        return false;
    *out = std::move(text);
    return true;
}
