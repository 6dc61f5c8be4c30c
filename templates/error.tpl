<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad - Error</title>
%%include%%style.inc%%
</head>
<body>
<main>
%%ifdef%%signin%%<h1>Sign in to your mail</h1>%%else%%<h1>Something went wrong</h1>%%endif%%
%%ifdef%%error_plain%%<p class="msg err" id="error" role="alert">%%error_plain%%</p>%%else%%<p class="msg err" id="error" role="alert">%%error%%</p>%%endif%%
%%ifdef%%signin%%
%%include%%signin.inc%%
%%else%%
%%ifdef%%utoken%%<p><a id="back" href="%%action%%?cmd=list&amp;utoken=%%utoken%%">Back to your mail</a></p>%%else%%<p><a id="back" href="%%action%%">Go to the sign-in page</a></p>%%endif%%
%%endif%%
<p class="foot">%%product%%</p>
</main>
</body>
</html>
