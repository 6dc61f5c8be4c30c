<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Correct a word - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Correct <span class="word" id="word">%%word%%</span></h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<div class="spell">
%%ifdef%%list_alt%%
<form method="post" action="%%action%%" id="altform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<input type="hidden" name="wordi" value="%%wordi%%">
<label for="altword">Suggestions</label>
<div class="inl"><select id="altword" name="altword">%%list_alt%%</option></select><button type="submit" class="btn" id="spell_alt" name="spell_alt" value="1">Use it</button></div>
</form>
%%else%%
<p class="hint" id="nosuggestions">No suggestions for this word.</p>
%%endif%%
<form method="post" action="%%action%%" id="setform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<input type="hidden" name="wordi" value="%%wordi%%">
<label for="spell_value">Your spelling</label>
<div class="inl"><input type="text" id="spell_value" name="spell_value" value="%%word%%" maxlength="900"><button type="submit" class="btn" id="spell_set" name="spell_set" value="1">Replace</button></div>
<p><button type="submit" class="btn light" id="spell_add" name="spell_add" value="1">Add it to my word list</button>
<button type="submit" class="btn light" id="spell_done" name="spell_done" value="1">Back to the message</button></p>
</form>
</div>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
