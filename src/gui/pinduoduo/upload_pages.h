#pragma once

#include <functional>
#include <string_view>

#include "pinduoduo/upload/rule_controls.h"
#include "pinduoduo/upload/upload_run.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// The rule pages of the "商品上传" tab and the typed controls the upload reads
// its settings from. Object names stay for the settings file and the tests;
// the code reads the controls through these pointers, so a misspelt name can
// no longer give a default silently.
namespace qorvalin::pinduoduo {

struct UploadControls {
  // 基础操作: price, stock, title, delay.
  QCheckBox* price_on = nullptr;
  QComboBox* price_kind = nullptr;
  QLineEdit* price_amount = nullptr;
  QComboBox* decimals = nullptr;
  QLineEdit* price_extra = nullptr;
  QLineEdit* stock_increase = nullptr;
  QLineEdit* title_prefix = nullptr;
  QLineEdit* title_suffix = nullptr;
  QLineEdit* delay = nullptr;
  QCheckBox* remove_uploaded = nullptr;
  // 数据过滤.
  QCheckBox* filter_duplicates = nullptr;
  QCheckBox* clean_words = nullptr;
  QCheckBox* filter_brands = nullptr;
  QCheckBox* filter_sellers = nullptr;
  QCheckBox* filter_title_keywords = nullptr;
  QCheckBox* price_range = nullptr;
  QLineEdit* min_price = nullptr;
  QLineEdit* max_price = nullptr;
  QCheckBox* min_title_length_on = nullptr;
  QLineEdit* min_title_length = nullptr;
  QCheckBox* min_detail_pictures_on = nullptr;
  QLineEdit* min_detail_pictures = nullptr;
  QCheckBox* min_main_pictures_on = nullptr;
  QLineEdit* min_main_pictures = nullptr;
  QCheckBox* skip_without_colour = nullptr;
  QCheckBox* skip_3c = nullptr;
  QCheckBox* remove_brand = nullptr;
  // 图片设置.
  QComboBox* main_choice = nullptr;
  QCheckBox* delete_first_main = nullptr;
  QLineEdit* detail_limit = nullptr;
  QCheckBox* detail_shuffle = nullptr;
  QCheckBox* supplement = nullptr;
  QLineEdit* main_target = nullptr;
  QComboBox* main_supplement_rule = nullptr;
  QLineEdit* detail_target = nullptr;
  QComboBox* detail_supplement_rule = nullptr;
  QCheckBox* main_processing = nullptr;
  QCheckBox* detail_processing = nullptr;
  QCheckBox* colour_processing = nullptr;
  QPushButton* main_processing_settings = nullptr;
  QPushButton* detail_processing_settings = nullptr;
  QPushButton* colour_processing_settings = nullptr;
  // Beside the pending list: listing state and the scheduled start.
  QComboBox* listing_state = nullptr;
  QCheckBox* scheduled = nullptr;
  QComboBox* hour = nullptr;
  QComboBox* minute = nullptr;
  QComboBox* second = nullptr;
};

// Opens the keyword editor on a list (the filter page's "设置" buttons).
using OpenKeywordEditor = std::function<void(std::string_view list_name)>;

QWidget* BuildBasicPage(UploadControls& c);
QWidget* BuildFilterPage(UploadControls& c, const OpenKeywordEditor& open_editor);
QWidget* BuildPicturePage(UploadControls& c);
QWidget* BuildAboutPage();

// What the run reads, from the controls as they are now.
RuleControls ReadControls(const UploadControls& c);
ListingRules ReadRules(const UploadControls& c);
UploadSettings ReadSettings(const UploadControls& c);

// The four controls of the price rule: disabled while a run uses them.
void SetPriceControlsEnabled(const UploadControls& c, bool enabled);

}  // namespace qorvalin::pinduoduo
