<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Spelling - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Spelling</h1><span class="count" id="nwrong">%%ifequal%%nwrong%%0%%No unknown words%%else%%Unknown words: %%nwrong%%%%endif%%</span></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
%%ifnequal%%nwrong%%0%%<p class="hint">Choose a marked word to correct it, or go back to the message when you are done.</p>%%endif%%
<div class="spelltext" id="spelltext">%%spell_list%%</div>
<form method="post" action="%%action%%" class="tools">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<button type="submit" id="spell_done" name="spell_done" value="1">Back to the message</button>
<button type="submit" class="light" id="spell_edit" name="spell_edit" value="1">My word list</button>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
