/*
 * Declares the options a module carries and the working-options subclass that publishes them. One
 * X-macro list, ZERIRU_OPTION_FIELDS, generates each plain field's getter, setter declaration,
 * member, default, Assign copy and normalizing setter, so an edit to that list reaches all of them
 * at once. BeginUpdate/EndUpdate count nested brackets so that bulk edits are announced once
 * through Changed. Texts live in a fixed array of kZeriruTextCount slots addressed by index.
 */
#pragma once
// Options of one module that carries reporter data, and the working options used while one exception
// is processed. Every visible text of the reporter is one of the 158 text slots.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "crash/capture/ByteStream.h"
#include "crash/capture/ZeriruExceptionsFilters.h"

// Valid text indexes are 0..157; RawText and SetText throw outside that range.
inline constexpr int kZeriruTextCount = 158;
// The default dataVersion for LoadFromStream; HasCurrentReporterData compares against the same
// value, 6006.
inline constexpr std::uint16_t kCurrentDataVersion = 6006;
// The low 48 bits set: 0x0000FFFFFFFFFFFF. It is the ReportItems default and the mask Normalize
// applies.
inline constexpr std::uint64_t kAllReportItems = (std::uint64_t{1} << 48) - 1;

extern const char *const kDefaultSmtpFrom;
extern const char *const kDefaultHtmlLayout;
// SetDefaults copies these texts into the slots, one entry for each slot.
const std::array<const char *, kZeriruTextCount> &DefaultZeriruTexts();

enum class TOptionFormat { Decimal, Hex, Text };

// The stored fields that have a plain setter: type, name, default, how the text form writes it.
// In declaration order; FreezeEnabled and Enabled have virtual setters and are listed apart.
#define ZERIRU_OPTION_FIELDS(X)                                    \
  X(std::string, SmtpFrom, kDefaultSmtpFrom, Text)                 \
  X(std::string, SmtpHost, "", Text)                               \
  X(std::string, SmtpUser, "", Text)                               \
  X(std::string, SmtpPassword, "", Text)                           \
  X(std::uint16_t, SmtpPort, 25, Decimal)                          \
  X(std::string, ProxyHost, "", Text)                              \
  X(std::string, ProxyUser, "", Text)                              \
  X(std::string, ProxyPassword, "", Text)                          \
  X(std::uint16_t, ProxyPort, 8080, Decimal)                       \
  X(std::string, TrackerUser, "", Text)                            \
  X(std::string, TrackerPassword, "", Text)                        \
  X(std::string, TrackerAssignTo, "", Text)                        \
  X(std::string, TrackerProject, "", Text)                         \
  X(std::string, TrackerCategory, "", Text)                        \
  X(std::string, TrackerLoginId, "", Text)                         \
  X(std::string, ZipPassword, "", Text)                            \
  X(std::string, RuntimeText1, "", Text)                           \
  X(std::string, RuntimeText2, "", Text)                           \
  X(std::string, RuntimeText3, "", Text)                           \
  X(std::uint8_t, SpareFlags, 1, Decimal)                          \
  X(std::uint8_t, TerminateAction, 2, Decimal)                     \
  X(std::int32_t, FreezeTimeout, 60, Decimal)                      \
  X(std::uint64_t, ReportItems, kAllReportItems, Hex)              \
  X(std::uint8_t, DialogType, 2, Decimal)                          \
  X(std::string, Language, "English", Text)                        \
  X(bool, UnusedFlag, false, Decimal)                              \
  X(bool, FiltersEnabled, true, Decimal)                           \
  X(bool, AttachToWeb, false, Decimal)                             \
  X(bool, SaveLog, true, Decimal)                                  \
  X(std::uint8_t, LogOptions, 0x30, Hex)                           \
  X(std::uint16_t, SendOptions, 0x51, Hex)                         \
  X(std::uint8_t, DialogStartTab, 0, Decimal)                      \
  X(std::int32_t, LogMaxEntries, 32, Decimal)                      \
  X(std::int32_t, TerminateButtonAfter, 3, Decimal)                \
  X(std::string, OutputPath, "", Text)                             \
  X(std::string, MailTo, "", Text)                                 \
  X(std::string, MailSubject, "", Text)                            \
  X(std::string, MailBody, "", Text)                               \
  X(std::uint8_t, MailMode, 0, Decimal)                            \
  X(std::uint8_t, WebMode, 0, Decimal)                             \
  X(std::string, AttachedFiles, "", Text)                          \
  X(std::uint16_t, DialogOptions, 0x18F, Hex)                      \
  X(std::int32_t, AutoCloseSeconds, 0, Decimal)                    \
  X(std::string, SupportUrl, "", Text)                             \
  X(std::string, HtmlLayout, kDefaultHtmlLayout, Text)             \
  X(std::uint8_t, AutoAction, 2, Decimal)                          \
  X(std::int32_t, AutoActionCount, 10, Decimal)                    \
  X(std::int32_t, AutoActionMinutes, 1, Decimal)                   \
  X(std::uint8_t, StackOptions, 0x0F, Hex)                         \
  X(std::uint16_t, BehaviourOptions, 0x58, Hex)                    \
  X(std::uint8_t, UnusedByte, 30, Decimal)                         \
  X(std::string, WebUrl, "", Text)                                 \
  X(std::uint32_t, WebPort, 0, Decimal)                            \
  X(std::string, WebPassword, "", Text)                            \
  X(std::string, WebUser, "", Text)

// Not copyable; Assign copies the contents instead, through the setters.
class TZeriruModuleOptions {
 public:
  // moduleName decides whether changes may publish: only when it equals the running module's file
  // name. publishChanges is false for scratch copies. The constructor applies the defaults.
  TZeriruModuleOptions(const std::string &moduleName, bool publishChanges);
  virtual ~TZeriruModuleOptions();
  TZeriruModuleOptions(const TZeriruModuleOptions &) = delete;
  TZeriruModuleOptions &operator=(const TZeriruModuleOptions &) = delete;

  virtual void Changed();
  virtual void SetEnabled(bool value);
  virtual void SetFreezeEnabled(bool value);
  // Copies filters, texts, plain fields and FreezeEnabled; Enabled, the module name and the
  // publish flag stay as they are. A null source throws EConvertError.
  virtual void Assign(const TZeriruModuleOptions *source);
  virtual void SetDefaults();
  virtual void SaveToStream(TByteWriter &stream) const;
  virtual void SaveToFile(const std::string &fileName) const;
  // dataVersion is that of the container the stream came from; older data is converted.
  virtual void LoadFromStream(TByteReader &stream, std::uint16_t dataVersion = kCurrentDataVersion);
  virtual void LoadFromFile(const std::string &fileName);

  // The counter nests; EndUpdate does not announce anything, so callers follow it with Changed
  // when the bracketed edits should be published.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { --updateCount_; }
  int UpdateCount() const { return updateCount_; }

#define ZERIRU_DECLARE_FIELD(type, name, def, fmt)  \
  const type &name() const { return f##name##_; } \
  void Set##name(const type &value);
  ZERIRU_OPTION_FIELDS(ZERIRU_DECLARE_FIELD)
#undef ZERIRU_DECLARE_FIELD

  bool PublishChanges() const { return publishChanges_; }
  const std::string &ModuleName() const { return moduleName_; }
  bool FreezeEnabled() const { return freezeEnabled_; }
  bool Enabled() const { return enabled_; }
  // The filter list is created in the constructor with this object as its owner, so filter edits
  // also go through Changed.
  TZeriruExceptionsFilters &Filters() { return *filters_; }
  const TZeriruExceptionsFilters &Filters() const { return *filters_; }

  // Slot with environment references (%NAME%) expanded; RawText without.
  std::string GetText(int index) const;
  const std::string &RawText(int index) const;
  void SetText(int index, const std::string &value);

  // Entry kinds the call-stack views show, as a bit set over kinds 0..7.
  std::uint8_t VisibleEntryKinds() const;

  std::string LogFilePath(const std::string &fileName) const;
  // An empty argument stands for moduleName_.
  std::string LogFileName(const std::string &moduleFileName = {}) const;

 protected:
  // Called by Changed when the change may be published; empty here.
  virtual void Notify() {}

 private:
  void ReadFields(TByteReader &stream, std::uint16_t dataVersion);

  // Fixed at construction; there is no setter.
  bool publishChanges_;
  int updateCount_ = 0;
  std::string moduleName_;
  // Kept outside the macro list because their setters are virtual.
  bool freezeEnabled_ = false;
  bool enabled_ = true;
  std::unique_ptr<TZeriruExceptionsFilters> filters_;
  std::array<std::string, kZeriruTextCount> texts_;
// Members are value-initialized here, then given their defaults by SetDefaults in the constructor.
#define ZERIRU_MEMBER(type, name, def, fmt) type f##name##_{};
  ZERIRU_OPTION_FIELDS(ZERIRU_MEMBER)
#undef ZERIRU_MEMBER
};

// Working options: publishes changes of a module's own options to the module's shared block.
class TZeriruModuleOptionsEx : public TZeriruModuleOptions {
 public:
  using TZeriruModuleOptions::TZeriruModuleOptions;
  // Only forwards to the base, which calls Notify when publishing is allowed.
  void Changed() override;
  void SetEnabled(bool value) override;
  void SetFreezeEnabled(bool value) override;

 protected:
  // Writes the marker byte 1 and the serialized options, then publishes the bytes as the module's
  // block.
  void Notify() override;
};

// Stream strings: length, then the bytes combined with this byte.
inline constexpr std::uint8_t kOptionsScrambleByte = 0xA7;
void WriteOptionsString(TByteWriter &stream, const std::string &value);
std::string ReadOptionsString(TByteReader &stream);
