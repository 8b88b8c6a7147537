#pragma once
// A time of day in milliseconds since midnight, 0 to 86,399,999; -1 (any negative value) is
// "no time".

class XString;

class XTime {
public:
    static constexpr int kNone = -1;
    static constexpr int kMsPerDay = 86400000;

    XTime() = default;
    explicit XTime(int milliseconds) : ms_(milliseconds) {}

    int Milliseconds() const { return ms_; }
    void SetMilliseconds(int milliseconds) { ms_ = milliseconds; }
    bool IsNone() const { return ms_ < 0; }

    // Time pattern letters, each as a run of one letter in either case:
    //   HH hour: 12-hour when the pattern holds "AA" (either case), else 0 to 23; a leading "0"
    //      only when the run ends the pattern or a letter follows it ("HHNNSS" gives 090507,
    //      "HH:NN" gives 9:05);
    //   NN minutes, SS seconds (two digits), LLL milliseconds (three), AA "AM" or "PM".
    // Runs of H, N, S, L or A of other lengths and everything else are copied. No time gives
    // the empty text.
    void Format(XString& out, const char* pattern) const;

    // Walks pattern and value together while both last: H, N, S and L letters each take one
    // digit (hour, minutes, seconds, milliseconds), A letters take A, M or P, any other pattern
    // character skips one character of the value. A run longer than 24 letters reads nothing.
    // Missing minutes, seconds and milliseconds count 0. A two-letter marker beginning with P
    // adds 12 to an hour below 12, any other turns 12 into 0. No time when the hour is missing,
    // when the walk reaches a marker it cannot read, or when the result would not fit an int.
    // Returns !IsNone().
    bool Parse(const char* pattern, const char* value);

    // this - other, wrapped into one day: borrowed becomes 1 when this time was earlier than
    // other's, else 0 (no time on this side counts as midnight). Other no time leaves this
    // unchanged and borrows 0.
    void Subtract(const XTime& other, int& borrowed);

private:
    int ms_ = kNone;
};
