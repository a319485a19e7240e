// The options stream: the binary form in which a module's options are embedded and published.
#include "crash/capture/ZeriruModuleOptions.h"

void WriteOptionsString(TByteWriter &stream, const std::string &value) {
  // Only a line break at the very end is dropped, and only when no earlier break exists, because
  // find locates the first "\r\n": "ab\r\n" (size 4, found at 2) becomes "ab", while "a\r\nb\r\n"
  // (size 6, found at 1) stays as it is.
  std::string s = value;
  // A single trailing line break is not kept; one that follows an earlier break is.
  if (s.size() > 1 && s.find("\r\n") == s.size() - 2) s.resize(s.size() - 2);
  // The length is written as the byte count of the trimmed text, before scrambling; the XOR does
  // not change the length, so ReadOptionsString can read exactly that many bytes back.
  stream.Write<std::int32_t>(static_cast<std::int32_t>(s.size()));
  // XOR with one fixed byte is its own inverse, so applying it again in ReadOptionsString restores
  // the text.
  for (auto &c : s) c = static_cast<char>(c ^ kOptionsScrambleByte);
  stream.Write(s.data(), s.size());
}

std::string ReadOptionsString(TByteReader &stream) {
  const auto length = stream.Read<std::int32_t>();
  if (length < 0 || static_cast<std::size_t>(length) > stream.Remaining()) {
    // A length the stream cannot hold is a broken stream, not a reason to allocate gigabytes.
    stream.ReadBytes(stream.Remaining() + 1);
  }
  std::string s = stream.ReadBytes(static_cast<std::size_t>(length));
  for (auto &c : s) c = static_cast<char>(c ^ kOptionsScrambleByte);
  return s;
}

namespace {

// Older data kept fewer report items; the items added since are switched on, inserted at these bit
// positions (ascending) of the 48-bit set.
constexpr int kItemsAddedAfter40[] = {19, 20, 41, 42, 43, 44, 45, 46};
// These 16 positions plus the 32 old bits fill 48; the 8 positions in the list above plus 40 old
// bits do the same.
constexpr int kItemsAddedAfter32[] = {5, 12, 13, 14, 15, 19, 20, 21, 22, 23, 24, 41, 42, 43, 44, 45};

// Walks the 48 result bits in order: a position in the list is set, and any other position takes
// the next unused old bit. With kItemsAddedAfter40, old bits 0-18 stay at 0-18, result bits 19 and
// 20 are set, old 19-38 move to 21-40, result bits 41-46 are set, and old bit 39 lands at 47. The
// list must be ascending, since only inserted[next] is compared.
template <std::size_t N>
std::uint64_t WidenReportItems(std::uint64_t old, const int (&inserted)[N]) {
  std::uint64_t result = 0;
  int from = 0;
  std::size_t next = 0;
  for (int bit = 0; bit < 48; ++bit) {
    if (next < N && inserted[next] == bit) {
      result |= std::uint64_t{1} << bit;
      ++next;
    } else {
      if (old & (std::uint64_t{1} << from)) result |= std::uint64_t{1} << bit;
      ++from;
    }
  }
  return result;
}

// Reads width bytes into the start of a zeroed 64-bit value, so on this little-endian target they
// become its low bytes and the higher bytes stay zero.
std::uint64_t ReadWidth(TByteReader &s, int width) {
  std::uint64_t v = 0;
  s.Read(&v, static_cast<std::size_t>(width));
  return v;
}

}  // namespace

// Always writes the newest layout, as ReadFields reads it from version 6000 on: 16-bit dialog and
// behaviour options, six bytes of report items and all seven fields of each filter. The order here
// must match ReadFields field for field.
void TZeriruModuleOptions::SaveToStream(TByteWriter &s) const {
  s.Write<std::uint8_t>(fUnusedFlag_);
  s.Write<std::uint8_t>(fFiltersEnabled_);
  s.Write<std::uint8_t>(fLogOptions_);
  s.Write<std::uint8_t>(fAttachToWeb_);
  s.Write<std::uint8_t>(fSaveLog_);
  s.Write<std::uint8_t>(fDialogStartTab_);
  s.Write<std::uint8_t>(freezeEnabled_);
  s.Write<std::int32_t>(fFreezeTimeout_);
  WriteOptionsString(s, fSmtpFrom_);
  WriteOptionsString(s, fSmtpHost_);
  s.Write<std::uint16_t>(fSmtpPort_);
  WriteOptionsString(s, fSmtpUser_);
  WriteOptionsString(s, fSmtpPassword_);
  s.Write<std::uint8_t>(fTerminateAction_);
  s.Write<std::int32_t>(fLogMaxEntries_);
  s.Write<std::int32_t>(fTerminateButtonAfter_);
  WriteOptionsString(s, fMailTo_);
  WriteOptionsString(s, fMailSubject_);
  s.Write<std::uint8_t>(fMailMode_);
  // The low six bytes hold the 48 bits of the report-item set.
  s.Write(&fReportItems_, 6);
  WriteOptionsString(s, fOutputPath_);
  s.Write<std::uint8_t>(fWebMode_);
  WriteOptionsString(s, fWebUrl_);
  WriteOptionsString(s, fWebUser_);
  WriteOptionsString(s, fWebPassword_);
  s.Write<std::uint32_t>(fWebPort_);
  WriteOptionsString(s, fAttachedFiles_);
  s.Write<std::uint16_t>(fSendOptions_);
  s.Write<std::uint16_t>(fDialogOptions_);
  s.Write<std::int32_t>(fAutoCloseSeconds_);
  WriteOptionsString(s, fSupportUrl_);
  WriteOptionsString(s, fHtmlLayout_);
  s.Write<std::uint8_t>(fStackOptions_);
  s.Write<std::uint16_t>(fBehaviourOptions_);
  s.Write<std::uint8_t>(fUnusedByte_);
  s.Write<std::uint8_t>(fAutoAction_);
  s.Write<std::int32_t>(fAutoActionCount_);
  s.Write<std::int32_t>(fAutoActionMinutes_);
  s.Write<std::uint8_t>(fSpareFlags_);
  s.Write<std::uint8_t>(fDialogType_);
  WriteOptionsString(s, fProxyHost_);
  WriteOptionsString(s, fProxyUser_);
  WriteOptionsString(s, fProxyPassword_);
  s.Write<std::uint16_t>(fProxyPort_);
  for (const auto *text : {&fTrackerUser_, &fTrackerPassword_, &fTrackerAssignTo_, &fTrackerProject_,
                           &fTrackerCategory_, &fTrackerLoginId_, &fZipPassword_})
    WriteOptionsString(s, *text);
  // A count followed by each filter. ReadFields reads the count first and then that many records,
  // in this field order.
  s.Write<std::int32_t>(filters_->Count());
  for (int i = 0; i < filters_->Count(); ++i) {
    const auto &f = filters_->Item(i);
    s.Write<std::uint8_t>(f.Enabled);
    WriteOptionsString(s, f.ExceptionClass);
    WriteOptionsString(s, f.ReplacementMessage);
    s.Write<std::uint8_t>(f.ExceptionKind);
    s.Write<std::uint8_t>(f.DialogChoice);
    s.Write<std::uint8_t>(f.HandlerChoice);
    s.Write<std::uint8_t>(f.ActionChoice);
  }
  WriteOptionsString(s, fMailBody_);
  // No count is written for the text slots, so reading them back depends on texts_ having the same
  // number of slots when loading.
  for (const auto &text : texts_) WriteOptionsString(s, text);
  WriteOptionsString(s, fLanguage_);
}

// BeginUpdate and EndUpdate enclose the whole read. If the read fails, the update is still closed
// and Changed still runs before the exception is passed on. Any fields read before the failure
// keep their new values.
void TZeriruModuleOptions::LoadFromStream(TByteReader &stream, std::uint16_t dataVersion) {
  BeginUpdate();
  try {
    ReadFields(stream, dataVersion);
  } catch (...) {
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

// Layouts before 6000 hold the same fields in the same order; what differs is listed in the
// conversions below and in docs/reporter-options.md.
void TZeriruModuleOptions::ReadFields(TByteReader &s, std::uint16_t version) {
  const bool before6000 = version < 6000;
  auto byte = [&] { return s.Read<std::uint8_t>(); };
  auto flag = [&] { return s.Read<std::uint8_t>() != 0; };
  fUnusedFlag_ = flag();
  fFiltersEnabled_ = flag();
  fLogOptions_ = byte();
  fAttachToWeb_ = flag();
  fSaveLog_ = flag();
  fDialogStartTab_ = byte();
  // In layouts before 6000, start tab 3 becomes tab 5.
  if (before6000 && fDialogStartTab_ == 3) fDialogStartTab_ = 5;
  freezeEnabled_ = flag();
  fFreezeTimeout_ = s.Read<std::int32_t>();
  // Before 422 the timeout was stored in milliseconds, so 5000 becomes 5. Integer division
  // truncates, so 1500 becomes 1.
  if (version < 422) fFreezeTimeout_ /= 1000;
  fSmtpFrom_ = ReadOptionsString(s);
  fSmtpHost_ = ReadOptionsString(s);
  fSmtpPort_ = s.Read<std::uint16_t>();
  fSmtpUser_ = ReadOptionsString(s);
  fSmtpPassword_ = ReadOptionsString(s);
  fTerminateAction_ = byte();
  fLogMaxEntries_ = s.Read<std::int32_t>();
  // A stored maximum of 0 is raised to 1.
  if (fLogMaxEntries_ == 0) fLogMaxEntries_ = 1;
  fTerminateButtonAfter_ = s.Read<std::int32_t>();
  fMailTo_ = ReadOptionsString(s);
  fMailSubject_ = ReadOptionsString(s);
  fMailMode_ = byte();
  // Older data is mapped from the SMTP host read above: any nonzero mode becomes 1 when the host
  // is empty and 2 when it is set.
  if (version < 450 && fMailMode_ != 0) fMailMode_ = fSmtpHost_.empty() ? 1 : 2;
  // The width of the stored set depends on the version: 4 bytes (32 bits) before 500, 5 bytes (40
  // bits) before 6000, and 6 bytes otherwise. The two older widths are widened to 48 bits.
  if (version < 500)
    fReportItems_ = WidenReportItems(ReadWidth(s, 4), kItemsAddedAfter32);
  else if (before6000)
    fReportItems_ = WidenReportItems(ReadWidth(s, 5), kItemsAddedAfter40);
  else
    fReportItems_ = ReadWidth(s, 6);
  fOutputPath_ = ReadOptionsString(s);
  fWebMode_ = byte();
  fWebUrl_ = ReadOptionsString(s);
  fWebUser_ = ReadOptionsString(s);
  fWebPassword_ = ReadOptionsString(s);
  fWebPort_ = s.Read<std::uint32_t>();
  fAttachedFiles_ = ReadOptionsString(s);
  fSendOptions_ = s.Read<std::uint16_t>();
  // Bit 9 is cleared when it comes from data older than 6000.
  if (before6000) fSendOptions_ &= static_cast<std::uint16_t>(~(1u << 9));
  fDialogOptions_ = before6000 ? byte() : s.Read<std::uint16_t>();
  fAutoCloseSeconds_ = s.Read<std::int32_t>();
  fSupportUrl_ = ReadOptionsString(s);
  fHtmlLayout_ = ReadOptionsString(s);
  fStackOptions_ = byte();
  // Old data gets stack-option bit 4 set.
  if (before6000) fStackOptions_ |= 1u << 4;
  fBehaviourOptions_ = before6000 ? byte() : s.Read<std::uint16_t>();
  fUnusedByte_ = byte();
  fAutoAction_ = byte();
  fAutoActionCount_ = s.Read<std::int32_t>();
  fAutoActionMinutes_ = s.Read<std::int32_t>();
  fSpareFlags_ = byte();
  if (version < 500) {
    // Older data stored whether the dialog is shown at all (inverted before 450).
    bool show = flag();
    if (version < 450) show = !show;
    // When the old flag says the dialog is shown, fDialogType_ is not read and keeps the value it
    // had before loading.
    if (!show) fDialogType_ = 0;
  } else {
    fDialogType_ = byte();
  }
  fProxyHost_ = ReadOptionsString(s);
  fProxyUser_ = ReadOptionsString(s);
  fProxyPassword_ = ReadOptionsString(s);
  fProxyPort_ = s.Read<std::uint16_t>();
  for (auto *text : {&fTrackerUser_, &fTrackerPassword_, &fTrackerAssignTo_, &fTrackerProject_,
                     &fTrackerCategory_, &fTrackerLoginId_, &fZipPassword_})
    *text = ReadOptionsString(s);
  // A zero or negative count leaves the filter list empty, because the list is cleared and the
  // loop body never runs.
  const auto count = s.Read<std::int32_t>();
  filters_->Clear();
  for (std::int32_t i = 0; i < count; ++i) {
    TZeriruExceptionFilter f;
    // Old records hold only the class and the message. The other fields get fixed values, and the
    // dialog choice is 2 only when a replacement message exists.
    if (before6000) {
      f.ExceptionClass = ReadOptionsString(s);
      f.ReplacementMessage = ReadOptionsString(s);
      f.Enabled = true;
      f.ExceptionKind = 2;
      f.DialogChoice = f.ReplacementMessage.empty() ? 0 : 2;
      f.HandlerChoice = 0;
      f.ActionChoice = 0;
    } else {
      f.Enabled = flag();
      f.ExceptionClass = ReadOptionsString(s);
      f.ReplacementMessage = ReadOptionsString(s);
      f.ExceptionKind = byte();
      f.DialogChoice = byte();
      f.HandlerChoice = byte();
      f.ActionChoice = byte();
    }
    filters_->Add(f);
  }
  fMailBody_ = ReadOptionsString(s);
  // Each text slot is read in the same order SaveToStream wrote it.
  for (auto &text : texts_) text = ReadOptionsString(s);
  fLanguage_ = ReadOptionsString(s);
}

