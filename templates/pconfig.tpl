<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Spam assistant - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Spam assistant</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<form method="post" action="%%action%%" class="porter" id="pconfform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<dl id="pstats">
<dt>Last run</dt><dd id="p_last_check">%%ifdef%%p_last_check%%%%p_last_check%%%%else%%not yet%%endif%%</dd>
<dt>Messages held</dt><dd id="p_current_held">%%p_current_held%%</dd>
<dt>Introductions sent</dt><dd id="p_intros_sent">%%p_intros_sent%%</dd>
<dt>Hostile senders removed</dt><dd id="p_hostiles_removed">%%p_hostiles_removed%%</dd>
</dl>
<fieldset><legend>Timing</legend>
<div class="nums">
<label>Check every <input type="number" min="0" id="p_check_mins" name="p_check_mins" value="%%p_check_mins%%"> minutes</label>
<label>Report every <input type="number" min="0" id="p_report_days" name="p_report_days" value="%%p_report_days%%"> days</label>
<label>Hold messages <input type="number" min="0" id="p_hold_days" name="p_hold_days" value="%%p_hold_days%%"> days</label>
<label>Refresh my list every <input type="number" min="0" id="refresh" name="refresh" value="%%refresh%%"> seconds</label>
</div>
</fieldset>
<fieldset><legend>Senders</legend>
<label for="p_friends">Friends (one address a line)</label>
<textarea id="p_friends" name="p_friends">%%p_friends%%</textarea>
<label for="p_wild_friends">Friends by pattern (such as *@example.org)</label>
<textarea id="p_wild_friends" name="p_wild_friends">%%p_wild_friends%%</textarea>
<label for="p_hostile">Hostile senders</label>
<textarea id="p_hostile" name="p_hostile">%%p_hostile%%</textarea>
<label for="p_wild_hostile">Hostile senders by pattern</label>
<textarea id="p_wild_hostile" name="p_wild_hostile">%%p_wild_hostile%%</textarea>
</fieldset>
<fieldset><legend>Introduction offer sent to unknown senders</legend>
<textarea id="p_offer" name="p_offer" rows="8" aria-label="Introduction offer">%%p_offer%%</textarea>
</fieldset>
<div class="tools"><button type="submit" id="savepconf" name="savepconf" value="1">Save</button><span class="sp"></span><button type="submit" class="light" id="dfltpconf" name="dfltpconf" value="1" formnovalidate>Start again from the defaults</button></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
