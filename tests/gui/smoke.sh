#!/usr/bin/env bash
# Smoke run of the window program on the current X display (a private Xvfb,
# see run-under-xvfb.sh): the notice box comes first, then the main window with
# its controls; the window's reactions are driven with xdotool and read back
# from the program's state file (PELVANE_GUI_STATE); screenshots of the notice
# box, the main window, the log windows and the response window go to OUTDIR
# as PNG. The run is in Japanese (LC_ALL=C.UTF-8); a second run under
# LC_ALL=en_US.UTF-8 goes through the same session in English, its
# screenshots named with -en (notice-en.png, main-en.png,
# main-after-open-en.png, ...).
#
#   smoke.sh PELVANE OUTDIR [WAVGEN [XDND_DROP]]
#
# With WAVGEN (pelvane-wavgen) or sox, the run also reads a WAV file through
# "(1)WAVファイルの読み込み" and its file dialog (the desktop's where GTK is
# installed, else FLTK's; either takes the typed path), converts it, answers
# the replace question, reads a refused file, stops a long conversion with
# "中止" and runs a batch over a folder with refused entries to its summary,
# in each language. With XDND_DROP
# (pelvane-xdnd-drop) a file is also dropped on the window as a desktop's
# file manager drops it.
#
# Exit 0 when every check passed, 1 on the first failure, 77 when a tool or
# the display is missing.
set -euo pipefail

pelvane=$(readlink -f "$1")
out=$2
wavgen=${3:+$(readlink -f "$3")}
drop_tool=${4:+$(readlink -f "$4")}

for tool in xdotool xwininfo xprop import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not installed: skipped"
    exit 77
  fi
done
if [[ -z "${DISPLAY:-}" ]]; then
  echo "no X display: skipped"
  exit 77
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out"/*.png "$out/state.txt" "$out/state-en.txt" "$out/wavs"
state="$out/state.txt"
export LC_ALL=C.UTF-8

# The program runs in a directory holding one input file: its file dialog
# opens there.
wavs="$out/wavs"
input_name="テイク1.wav"
mkdir -p "$wavs"
# Made by sox where it is installed (an independent writer), else by ours.
make_wav() {  # path rate bits seconds
  if command -v sox >/dev/null 2>&1; then
    sox -n -r "$2" -c 2 -b "$3" "$1" synth "$4" sine 1000 vol 0.5
  elif [[ -n "$wavgen" && -x "$wavgen" ]]; then
    "$wavgen" --rate "$2" --channels 2 --bits "$3" --seconds "$4" "$1" >/dev/null
  fi
}
make_wav "$wavs/$input_name" 96000 24 0.5
printf 'nope' >"$wavs/bad.wav"
make_wav "$wavs/long.wav" 96000 24 120
mkdir -p "$wavs/batch" "$wavs/batch/folder.wav"
make_wav "$wavs/batch/b1.wav" 44100 16 0.3
make_wav "$wavs/batch/b2.wav" 44100 16 0.3
printf 'nope' >"$wavs/batch/bad.wav"
make_wav "$wavs/dropped.wav" 48000 16 0.2
# A fmt chunk of 50 bytes: the reader's box about the format record.
printf 'RIFF\x3e\x00\x00\x00WAVEfmt \x32\x00\x00\x00' >"$wavs/long_fmt.wav"
head -c 50 /dev/zero >>"$wavs/long_fmt.wav"

(cd "$wavs" && exec env PELVANE_GUI_STATE="$state" "$pelvane") >"$out/pelvane.log" 2>&1 &
pid=$!
cleanup() {
  if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

main_caption="Pelvane - ディレクトリ一括変換時　2 thread"
notice_text="このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換をするものです。動作の保障はありません。万一、データ損失などおきても責任をもてませんので　あしからず。"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*"
  echo "--- program output"; cat "$out/pelvane.log" || true
  exit 1
}

# Retries a check for up to 30 s (a loaded 2-core machine is slow to map
# windows and run the program's first events).
wait_until() {
  local i
  for i in $(seq 1 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# X window id of the mapped top-level window with this exact name. xdotool's
# name search doesn't match Japanese names, xwininfo prints them as they are.
window_id() {
  local id
  for id in $(xwininfo -root -children | grep -E "^\s+0x" | grep -F "\"$1\":" | awk '{print $1}'); do
    if xwininfo -id "$id" | grep -q "Map State: IsViewable"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
has_window() { window_id "$1" >/dev/null; }
no_window() { ! window_id "$1" >/dev/null; }

ended_within_10s() {  # pid
  local i
  for i in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

get() { grep -m1 -F "$1=" "$state" 2>/dev/null | grep "^$1=" | cut -d= -f2- || true; }
state_is() { [[ -f "$state" && "$(get "$1")" == "$2" ]]; }
state_starts() { [[ -f "$state" && "$(get "$1")" == "$2"* ]]; }
expect_start() {
  if ! wait_until state_starts "$1" "$2"; then fail "$1 is '$(get "$1")', expected '$2...'"; fi
}
expect() {
  if ! wait_until state_is "$1" "$2"; then fail "$1 is '$(get "$1")', expected '$2'"; fi
}

click() {  # window, x, y in the window's client area
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.15
}

shot() {  # window, file
  xdotool mousemove 1270 1010  # out of the way
  # Without a window manager nothing raises a window: one that another
  # covers would come out as whatever covers it.
  xdotool windowraise "$1" 2>/dev/null || true
  sleep 0.3
  import -window "$1" "$out/$2"
  echo "screenshot $out/$2"
}

# Chooses `path` in the open dialog `dialog`: the path typed and Return.
# GTK's dialog (its location field opens on "/") takes the full path;
# FLTK's (the smaller one) completes names as they are typed, which a full
# path typed from "/" trips over: it gets the path relative to the folder it
# opened in, the last input's (the working folder before the first).
choose_in_dialog() {  # dialog window, full path
  local typed=$2 width folder
  width=$(xwininfo -id "$1" | awk '/Width/{print $NF}')
  if (( width < 600 )); then
    folder=$(dirname "$(get MainWindow.InputPathEdit.text)")
    [[ -z "$(get MainWindow.InputPathEdit.text)" ]] && folder=$wavs
    typed=$(realpath -m --relative-to="$folder" "$2")
  fi
  xdotool mousemove --window "$1" 5 5
  xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.5
  xdotool type --delay 30 "$typed"
  sleep 0.5
  xdotool key Return
}

# The texts the run waits for, in the window's language: Japanese (the
# window's own) or English.
texts_ja() {
  sfx=""
  t_open_dialog="WAVファイルの選択"
  t_error="エラー"
  t_question="確認"
  t_response="周波数特性"
  t_typed_rate="直接入力"
  t_rate_label="サンプリング周波数 96000 Hz"
  t_stereo="ステレオ"
  t_converted="変換しました: テイク1_b.wav ("
  t_skipped="スキップ: 出力ファイルが既にあります (テイク1_b.wav)"
  t_kept="スキップ: 既存の出力ファイルを残しました (テイク1_b.wav)"
  t_rate_refused="サンプリング周波数fsが整数ではありません。"
  t_header_cut="× ファイルがヘッダーの途中で終わっています"
  t_converting="変換中: long.wav → long_b.wav"
  t_stopped="中止しました: long_b.wav"
  t_batch_done="一括変換が終わりました: 変換 2、スキップ 0、対応外 2、失敗 0"
  t_fmt_box="WaveFormAtex is bad\\n"
  t_response_status="（float 出力、掃引正弦波の入出力比）"
}
texts_en() {
  sfx="-en"
  t_open_dialog="Choose a WAV file"
  t_error="Error"
  t_question="Confirm"
  t_response="Magnitude response"
  t_typed_rate="Custom"
  t_rate_label="Sample rate 96000 Hz"
  t_stereo="Stereo"
  t_converted="Converted: テイク1_b.wav ("
  t_skipped="Skipped: the output file exists (テイク1_b.wav)"
  t_kept="Skipped: the existing output was kept (テイク1_b.wav)"
  t_rate_refused="The sample rate fs is not an integer."
  t_header_cut="× the file ends inside its header"
  t_converting="Converting: long.wav → long_b.wav"
  t_stopped="Stopped: long_b.wav"
  t_batch_done="Folder converted: 2 converted, 0 skipped, 2 not supported, 0 failed"
  t_fmt_box="The file's format chunk is malformed.\\n"
  t_response_status=" (float output, output over input of a swept sine)"
}
texts_ja

# "(1)WAVファイルの読み込み", then `path` chosen in its dialog.
open_file() {
  click "$main" 80 20
  wait_until has_window "$t_open_dialog" || { fail "no open dialog for $1"; return 1; }
  sleep 1
  choose_in_dialog "$(window_id "$t_open_dialog")" "$1"
  wait_until no_window "$t_open_dialog" || { fail "the open dialog did not close for $1"; return 1; }
}

# Sets the SINC sum's range as a user types it.
type_sum_range() {
  click "$main" 330 298
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  expect MainWindow.SumRangeEdit.text "$1"
}

# Closes the modal box `caption` with Return (OK) or Escape (its last
# button).
answer_box() {  # caption key
  local box
  box=$(window_id "$1") || return 1
  xdotool mousemove --window "$box" 10 10
  xdotool key "$2"
  wait_until no_window "$1" || fail "the box $1 did not close on $2"
}

# What a user meets after reading テイク1.wav (96000 Hz, 24 bit), in the
# window's language ($sfx ends each screenshot's name): the file line, a
# conversion and its skip, the replace question answered Cancel, a refused
# setting, a refused file, a long conversion stopped, a batch over a folder
# with refused entries, a dropped file and the reader's box about a bad
# format record.
session() {
  expect MainWindow.InputRateLabel.text "$t_rate_label"
  state_is MainWindow.InputRateLabel.text "$t_rate_label" || return 1
  expect MainWindow.InputChannelsLabel.text "$t_stereo"
  expect MainWindow.FileLineLabel.text "PCM 24 bit · 0:00.5"
  shot "$main" "main-after-open$sfx.png"
  expect MainWindow.SaveFileButton.enabled 1
  expect MainWindow.ConvertButton.enabled 1
  # "(3)変換" at 48000 Hz: the worker's progress, log lines and the end
  # of the job reach the window through its loop.
  choose_preset 4
  expect MainWindow.TargetRateEdit.text 48000
  click "$main" 45 220
  output="$wavs/テイク1_b.wav"
  if ! wait_until test -s "$output" || ! wait_until state_is MainWindow.ConvertButton.enabled 1 ||
     ! wait_until state_is MainWindow.Slot1Progress.position 100; then
    fail "no conversion: output $(ls -l "$output" 2>&1), ConvertButton $(get MainWindow.ConvertButton.enabled), progress $(get MainWindow.Slot1Progress.position)"
    return 1
  fi
  if command -v soxi >/dev/null 2>&1; then
    rate=$(soxi -r "$output" 2>/dev/null || true)
    [[ "$rate" == 48000 ]] || fail "output rate '$rate', expected 48000"
  fi
  echo "converted: $output; title '$(get app.title)'"
  # The task-bar text follows the application title.
  icon_name=$(xprop -id "$main" WM_ICON_NAME | cut -d= -f2- | sed 's/^ *"//; s/"$//')
  [[ "$icon_name" == "$(get app.title)" ]] || fail "icon name '$icon_name', title '$(get app.title)'"
  expect_start MainWindow.StatusLabel.text "$t_converted"
  shot "$main" "main-after-convert$sfx.png"
  # Again: the output exists, and the window says it was skipped.
  click "$main" 45 220
  expect MainWindow.StatusLabel.text "$t_skipped"
  wait_until state_is MainWindow.ConvertButton.enabled 1
  # Without "既にファイルがあるときは実行しない" the worker asks whether to
  # replace the output; Escape answers Cancel and the output stays.
  click "$main" 408 208
  expect MainWindow.SkipExistingCheck.checked 0
  click "$main" 45 220
  if wait_until has_window "$t_question"; then
    shot "$(window_id "$t_question")" "question-box$sfx.png"
    answer_box "$t_question" Escape
    expect MainWindow.StatusLabel.text "$t_kept"
  else
    fail "no question box for an existing output"
  fi
  wait_until state_is MainWindow.ConvertButton.enabled 1
  click "$main" 408 208
  expect MainWindow.SkipExistingCheck.checked 1
  # A refused setting: the error box, modal over the window.
  choose_preset 11
  expect MainWindow.TargetRateEdit.text "$t_typed_rate"
  local boxes_before
  boxes_before=$(get boxes)
  click "$main" 45 220
  if wait_until has_window "$t_error"; then
    shot "$(window_id "$t_error")" "error-box$sfx.png"
    expect boxes $((boxes_before + 1))
    expect "box$boxes_before.caption" "$t_error"
    expect "box$boxes_before.text" "$t_rate_refused"
    answer_box "$t_error" Return
  else
    fail "no error box for TargetRateEdit '$t_typed_rate'"
  fi
  choose_preset 4
  expect MainWindow.TargetRateEdit.text 48000

  # A refused file: nothing of the last one stays, the file line says why.
  if open_file "$wavs/bad.wav"; then
    expect MainWindow.FileLineLabel.text "$t_header_cut"
    expect MainWindow.InputRateLabel.text ""
    expect MainWindow.InputChannelsLabel.text ""
    shot "$main" "main-refused$sfx.png"
  fi

  # A long conversion, stopped with "中止": the partial output is a WAV file.
  type_sum_range 20000
  if open_file "$wavs/long.wav" && wait_until state_is MainWindow.ConvertButton.enabled 1; then
    click "$main" 45 220
    expect MainWindow.StopButton.enabled 1
    expect_start MainWindow.StatusLabel.text "$t_converting"
    wait_until state_starts MainWindow.Slot1Progress.position 1 ||
      wait_until state_starts MainWindow.Slot1Progress.position 2
    shot "$main" "main-converting$sfx.png"
    click "$main" 116 221
    expect_start MainWindow.StatusLabel.text "$t_stopped"
    expect MainWindow.StopButton.enabled 0
    expect MainWindow.ConvertButton.enabled 1
    shot "$main" "main-stopped$sfx.png"
    if command -v soxi >/dev/null 2>&1; then
      samples=$(soxi -s "$wavs/long_b.wav" 2>/dev/null || echo none)
      full=$((48000 * 120))
      if [[ "$samples" == none ]] || (( samples <= 0 || samples >= full )); then
        fail "stopped output holds '$samples' samples (a valid WAV file of fewer than $full expected)"
      fi
    fi
  fi
  type_sum_range 500

  # A batch over a folder with two refused entries (one that shows the
  # open box for a single file) runs to its summary without a box.
  boxes_before=$(get boxes)
  if open_file "$wavs/batch/b1.wav" && wait_until state_is MainWindow.ConvertButton.enabled 1; then
    click "$main" 14 248
    expect MainWindow.BatchDirectoryCheck.checked 1
    click "$main" 45 220
    expect MainWindow.StatusLabel.text "$t_batch_done"
    expect boxes "$boxes_before"
    [[ -s "$wavs/batch/b2_b.wav" ]] || fail "the batch did not convert b2.wav"
    shot "$main" "main-batch$sfx.png"
    click "$main" 14 248
    expect MainWindow.BatchDirectoryCheck.checked 0
  fi

  # A file dropped from the desktop is inspected as one read by (1).
  if [[ -n "$drop_tool" && -x "$drop_tool" ]]; then
    "$drop_tool" "$main" "$wavs/dropped.wav" || fail "the window did not take the drop"
    expect MainWindow.InputPathEdit.text "$wavs/dropped.wav"
    expect MainWindow.FileLineLabel.text "PCM 16 bit · 0:00.2"
    expect MainWindow.ConvertButton.enabled 1
    shot "$main" "main-after-drop$sfx.png"
  else
    echo "note: no pelvane-xdnd-drop: no drop from the desktop"
  fi

  # The reader's box about a bad format record, in plain words.
  if open_file "$wavs/long_fmt.wav" && wait_until has_window "$t_error"; then
    shot "$(window_id "$t_error")" "error-box-file$sfx.png"
    expect_start "box$(( $(get boxes) - 1 )).text" "$t_fmt_box"
    answer_box "$t_error" Return
  else
    fail "no box for a fmt chunk of 50 bytes"
  fi
  choose_preset 5
  expect MainWindow.TargetRateEdit.text 44100
}

# "周波数特性": the settings' response, measured off the main thread, drawn
# in a window of its own, at the rate of the last file read, to another rate
# (a response of equal rates would be flat).
response_session() {
  local in_rate plot_preset plot_rate
  xdotool windowraise "$main"
  in_rate=$(get MainWindow.InputRateEdit.text)
  if [[ $in_rate == 48000 ]]; then plot_preset=5 plot_rate=44100; else plot_preset=4 plot_rate=48000; fi
  choose_preset $plot_preset
  expect MainWindow.TargetRateEdit.text $plot_rate
  click "$main" 580 325  # "周波数特性"
  expect ResponseWindow.shown 1
  if wait_until has_window "$t_response" && wait_until response_drawn; then
    expect ResponseWindow.StatusLabel.text "$in_rate Hz → $plot_rate Hz$t_response_status"
    shot "$(window_id "$t_response")" "response$sfx.png"
    click "$(window_id "$t_response")" 590 420  # "閉じる"
    expect ResponseWindow.shown 0
  else
    fail "no response window with its curve: points '$(get ResponseWindow.ResponsePlot.points)', status '$(get ResponseWindow.StatusLabel.text)'"
  fi
  xdotool windowraise "$main"
  choose_preset 5
  expect MainWindow.TargetRateEdit.text 44100
}
response_drawn() { [[ "$(get ResponseWindow.ResponsePlot.points)" -gt 100 ]]; }

# --- The notice box comes first, before the main window.
wait_until has_window "ご注意" || die "no notice box"
notice=$(window_id "ご注意")
no_window "$main_caption" || fail "the main window is up before the notice box was answered"
shot "$notice" notice.png
xdotool mousemove --window "$notice" 10 10
xdotool key Return
wait_until no_window "ご注意" || die "the notice box did not close on Return"

# --- The main window with its controls.
wait_until has_window "$main_caption" || die "no main window"
main=$(window_id "$main_caption")
expect MainWindow.shown 1
expect LogWindow1.shown 0
expect LogWindow2.shown 0
expect boxes 1
expect box0.caption "ご注意"
expect box0.text "$notice_text"
expect app.title Pelvane
xprop -id "$main" WM_ICON_NAME | grep -q '"Pelvane"' || fail "icon name: $(xprop -id "$main" WM_ICON_NAME)"

# The window's icon as the desktop gets it (_NET_WM_ICON: width, height,
# then ARGB pixels), written out as a picture.
icon=$(xprop -id "$main" -notype 32c _NET_WM_ICON | cut -d= -f2 | tr -d ' ' | tr ',' '\n')
if [[ "$(sed -n 1,2p <<<"$icon" | tr '\n' ' ')" != "32 32 " ]]; then
  fail "the main window has no 32x32 icon"
else
  awk 'NR==1{print "P3\n" $1 " 32\n255"} NR>2{v=$1+0; printf "%d %d %d\n", int(v/65536)%256, int(v/256)%256, v%256}' \
    <<<"$icon" >"$out/icon.ppm"
  convert "$out/icon.ppm" -scale 400% "$out/icon.png" && rm -f "$out/icon.ppm"
  echo "screenshot $out/icon.png"
fi

geometry=$(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x","y","w","h}')
[[ "$geometry" == "167,109,675,377" ]] || fail "main window at $geometry, expected 167,109,675,377"

# Visible controls: name left top width height (0: sized to the text).
while read -r name left top width height; do
  [[ -z "$name" ]] && continue
  expect "MainWindow.$name.visible" 1
  g=$(get "MainWindow.$name.geometry")
  IFS=, read -r gl gt gw gh <<<"$g"
  if [[ "$gl,$gt" != "$left,$top" ]]; then fail "$name at $gl,$gt, expected $left,$top"; fi
  if [[ "$width" != 0 && "$gw,$gh" != "$width,$height" ]]; then fail "$name is ${gw}x$gh, expected ${width}x$height"; fi
done <<'EOF'
ReadButton 8 8 153 25
InputPathEdit 168 8 385 20
SuffixLabel 560 16 0 0
InputRateLabel 168 32 0 0
InputChannelsLabel 368 32 0 0
SaveFileButton 8 48 153 25
OutputPathEdit 168 48 385 20
OutputSuffixEdit 560 48 57 20
Slot1Label 8 80 0 0
Slot1Progress 56 80 569 16
Slot2InputPathEdit 168 104 385 20
VolumeLabel 568 104 0 0
VolumeDbEdit 576 120 33 20
Slot2OutputPathEdit 168 136 385 20
VolumeGainEdit 624 136 33 19
Slot2Label 8 168 0 0
Slot2Progress 56 168 569 16
ToMonoCheck 400 184 121 17
TargetRateLabel 88 192 0 0
TargetRateEdit 200 192 65 20
TargetRateUnitLabel 272 192 0 0
RatePresetLabel 288 192 0 0
RatePresetCombo 320 192 75 20
SkipExistingCheck 400 200 209 17
ConvertButton 8 208 75 25
FilterHeadingLabel 152 216 0 0
LowPassOffCheck 400 216 201 17
PseudoMinPhaseCheck 160 232 177 17
BatchDirectoryCheck 8 240 129 17
AttenuationLabel 400 240 0 0
AttenuationDbEdit 488 240 41 20
AttenuationUnitLabel 536 248 0 0
CutoffRatioEdit 568 240 57 20
PassbandLabel 160 248 0 0
PassbandRatioEdit 312 248 41 20
TwoThreadsCheck 8 264 193 17
SkipSincSameRateCheck 408 264 217 17
SincHeadingLabel 160 280 0 0
EndButton 8 288 75 25
SumRangeEdit 312 288 41 20
SumRangeLabel 160 296 0 0
ShowLogButton 576 288 57 17
Output24BitCheck 160 336 97 17
OutputFloatCheck 264 336 121 17
KeepMetadataCheck 400 336 129 17
ExactLengthCheck 400 316 129 17
DitherCheck 536 336 89 17
QualityLabel 264 318 0 0
QualityCombo 296 316 97 20
SincWindowBetaLabel 364 292 0 0
SincWindowBetaEdit 388 288 36 20
SincCutoffLabel 430 293 0 0
SincCutoffEdit 524 288 44 20
ResponseButton 536 316 89 19
FileLineLabel 424 33 0 0
StatusLabel 8 358 0 0
StopButton 88 210 57 23
VolumeGainCaption 626 122 0 0
CutoffRatioCaption 606 227 0 0
Slot2InputCaption 96 108 0 0
Slot2OutputCaption 96 140 0 0
EOF

# Hidden controls stay hidden (those the program declares).
for name in Slot2ReadButton Slot2SaveFileButton InputRateEdit InputBitsEdit UseSinTableCheck SinTableSizeEdit FftFourTimesCheck ZeroInsertFir4xCheck ZeroInsertFixedFc4xCheck \
            FftLowPassSameRateCheck FftCutoffEdit FftAttenuationDbEdit FftTransitionWidthEdit SinTableNoteLabel FftCutoffLabel FftAttenuationLabel FftTransitionWidthLabel; do
  if [[ -n "$(get "MainWindow.$name.visible")" ]]; then expect "MainWindow.$name.visible" 0; fi
done

expect MainWindow.ReadButton.text "(1)WAVファイルの読み込み"
expect MainWindow.SaveFileButton.enabled 0
expect MainWindow.ConvertButton.enabled 0
expect MainWindow.ReadButton.enabled 1
expect MainWindow.TargetRateEdit.text 44100
expect MainWindow.RatePresetCombo.text 44100
expect MainWindow.AttenuationDbEdit.text 100
expect MainWindow.OutputSuffixEdit.text _b
expect MainWindow.TwoThreadsCheck.checked 1
expect MainWindow.Output24BitCheck.checked 0
expect MainWindow.OutputFloatCheck.checked 0
expect MainWindow.StopButton.enabled 0
expect MainWindow.StopButton.text "中止"
expect MainWindow.VolumeGainCaption.text "倍率"
expect MainWindow.CutoffRatioCaption.text "カットオフ比"
expect MainWindow.FilterHeadingLabel.text "変換前にかける低域通過フィルターの設定"
shot "$main" main.png

# --- Rate presets: choosing an item puts it into TargetRateEdit.
choose_preset() {  # index of the item among the 12
  local index=$1 menu="" id geom
  click "$main" 385 202  # the drop-down button of RatePresetCombo
  for _ in $(seq 1 300); do
    # The drop-down list is an unnamed override-redirect window.
    for id in $(xwininfo -root -children | grep -E "^\s+0x" | grep "(has no name)" | awk '{print $1}'); do
      geom=$(xwininfo -id "$id" | awk '/Map State/{m=$NF} /Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{if (m=="IsViewable") print x, y, w, h}')
      if [[ -n "$geom" ]]; then
        read -r mx my mw mh <<<"$geom"
        if (( mh > 100 )); then menu="$mx $my $mw $mh"; break 2; fi
      fi
    done
    sleep 0.1
  done
  [[ -n "$menu" ]] || { fail "no drop-down list for RatePresetCombo"; return; }
  read -r mx my mw mh <<<"$menu"
  xdotool mousemove $((mx + mw / 2)) $((my + (2 * index + 1) * mh / 24)) click 1
  sleep 0.2
}
choose_preset 4
expect MainWindow.TargetRateEdit.text 48000
expect MainWindow.RatePresetCombo.text 48000
choose_preset 11
expect MainWindow.TargetRateEdit.text "直接入力"
choose_preset 5
expect MainWindow.TargetRateEdit.text 44100

# --- Output24Bit sets the attenuation.
click "$main" 168 344
expect MainWindow.Output24BitCheck.checked 1
expect MainWindow.AttenuationDbEdit.text 110
click "$main" 168 344
expect MainWindow.Output24BitCheck.checked 0
expect MainWindow.AttenuationDbEdit.text 100

# --- "(1)WAVファイルの読み込み": the open dialog, then the paths and the log.
if [[ -f "$wavs/$input_name" ]]; then
  click "$main" 80 20
  if wait_until has_window "WAVファイルの選択"; then
    chooser=$(window_id "WAVファイルの選択")
    sleep 1  # let the chooser list its directory
    shot "$chooser" open-dialog.png
    choose_in_dialog "$chooser" "$wavs/$input_name"
    wait_until no_window "WAVファイルの選択" || fail "the open dialog did not close"
    expect MainWindow.InputPathEdit.text "$wavs/$input_name"
    expect MainWindow.OutputPathEdit.text "$wavs/テイク1_b.wav"
    expect LogWindow1.LogMemo.line1 "$wavs/$input_name"
    expect LogWindow1.LogMemo.line2 "$wavs"
    # The inspection worker reports through the window: the header facts,
    # and the buttons come on.
    expect MainWindow.InputRateLabel.text "サンプリング周波数 96000 Hz"
    # "(2)保存ファイルの設定": the dialog opens beside the input with the
    # proposed name; cancelled, the output path stays.
    click "$main" 80 60
    if wait_until has_window "保存するファイル名を設定"; then
      sleep 1
      save_dialog=$(window_id "保存するファイル名を設定")
      shot "$save_dialog" save-dialog.png
      xdotool mousemove --window "$save_dialog" 5 5
      xdotool key Escape
      wait_until no_window "保存するファイル名を設定" || fail "the save dialog did not close on Escape"
      expect MainWindow.OutputPathEdit.text "$wavs/テイク1_b.wav"
    else
      fail "no save dialog after (2)保存ファイルの設定"
    fi
    session
  else
    fail "no open dialog after (1)WAVファイルの読み込み"
  fi
else
  echo "note: neither pelvane-wavgen nor sox: the open dialog is not exercised"
fi

# --- Typing into a text field reaches the control.
click "$main" 600 58
xdotool key ctrl+a
xdotool type --delay 30 "_c"
expect MainWindow.OutputSuffixEdit.text _c

# --- "Log表示" toggles each log window on its own.
click "$main" 600 296
expect LogWindow1.shown 1
expect LogWindow2.shown 1
wait_until has_window "Log - thread 1" || fail "no window Log - thread 1"
wait_until has_window "Log - thread 2" || fail "no window Log - thread 2"
shot "$(window_id "Log - thread 1")" log1.png
shot "$(window_id "Log - thread 2")" log2.png
# Side by side, not over each other; a log window resized by the user takes
# its memo along.
log2=$(window_id "Log - thread 2")
xdotool windowsize "$log2" 500 400
expect LogWindow2.LogMemo.geometry "4,4,492,392"
shot "$log2" log2-resized.png
xdotool windowsize "$log2" 334 240
xdotool windowraise "$main"
click "$main" 150 272  # TwoThreads off
expect MainWindow.TwoThreadsCheck.checked 0
click "$main" 600 296
expect LogWindow1.shown 0
expect LogWindow2.shown 1
click "$main" 150 272  # TwoThreads on
expect MainWindow.TwoThreadsCheck.checked 1
click "$main" 600 296
expect LogWindow1.shown 1
expect LogWindow2.shown 0
wait_until no_window "Log - thread 2" || fail "Log - thread 2 still mapped"


# --- "周波数特性"
response_session

# --- "(4)終わり" ends the program.
xdotool windowraise "$main"
click "$main" 70 300
status=0
if ! ended_within_10s "$pid"; then
  fail "the program did not end after (4)終わり"
else
  wait "$pid" || status=$?
  [[ $status -eq 0 ]] || fail "the program ended with status $status"
  expect MainWindow.visible 0
fi

# --- Under an English locale the window, its lines and its boxes are in
# English: the same session again, each screenshot's name ending in -en.
texts_en
state="$out/state-en.txt"
rm -f "$wavs"/*_b.wav "$wavs"/batch/*_b.wav
(cd "$wavs" && exec env LC_ALL=en_US.UTF-8 PELVANE_GUI_STATE="$state" "$pelvane") \
  >"$out/pelvane-en.log" 2>&1 &
pid=$!
if wait_until has_window "Notice"; then
  notice=$(window_id "Notice")
  shot "$notice" notice-en.png
  xdotool mousemove --window "$notice" 10 10
  xdotool key Return
  main_caption_en="Pelvane - 2 threads for a folder batch"
  if wait_until has_window "$main_caption_en"; then
    main=$(window_id "$main_caption_en")
    expect MainWindow.ReadButton.text "(1) Read WAV file"
    expect MainWindow.StopButton.text "Stop"
    shot "$main" main-en.png
    if [[ -f "$wavs/$input_name" ]] && open_file "$wavs/$input_name"; then
      session
    fi
    response_session
    xdotool windowraise "$main"
    click "$main" 70 300
  else
    fail "no English main window"
  fi
else
  fail "no English notice box"
fi
if ! ended_within_10s "$pid"; then
  fail "the English window did not end after (4) Quit"
  kill "$pid" || true
fi
wait "$pid" || true

if (( failures > 0 )); then
  echo "--- program output"; cat "$out/pelvane.log" || true
  echo "$failures check(s) failed"
  exit 1
fi
echo "window smoke run passed"
